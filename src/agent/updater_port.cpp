/*
 * Adapts the updater service to the port that the bridge calls, turning its results into JSON
 * replies. The folder of the running executable decides everything: recovery and confirmation act
 * only when it looks like an installation, and installing is refused otherwise. Checking and
 * installing share one lock, and an install passes the id that names the update to fetch, then
 * runs the caller's hook.
 */
#include "agent/updater_port.h"

#include "updater/updater_service.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace kelvo {
namespace {

class UpdaterPortImpl final : public platform::UpdaterPort {
 public:
  // Members are built in the order they are declared, so executable_ copies its path out of
  // settings before service_ takes them over. Moving service_ above executable_ would read a
  // moved-from path.
  UpdaterPortImpl(updater::UpdaterSettings settings, bool installed,
                  std::function<void(const std::filesystem::path&)> after_install)
      : executable_(settings.install_dir / "bin" / "kelvo-time"), service_(std::move(settings)),
        installed_(installed), after_install_(std::move(after_install)) {}

  platform::CommandReply check() override {
#ifndef KELVO_SELF_UPDATE
    return nlohmann::json(nullptr);  // a system package: the package manager brings new versions
#endif
    std::lock_guard lock(mutex_);  // calls arrive on worker threads; the service takes one at a time
    auto record = service_.check();
    if (!record) return std::unexpected(record.error());
    // Two layers: the outer one holds a failure, the inner one is empty when there is nothing to
    // offer, which the page gets as null.
    if (!*record) return nlohmann::json(nullptr);
    const auto& r = **record;
    return nlohmann::json{{"rid", r.rid},   {"currentVersion", r.current_version}, {"version", r.version},
                          {"date", r.date}, {"body", r.body},                      {"rawJson", r.raw_json}};
  }

  platform::CommandReply download_and_install(std::int64_t rid) override {
    std::lock_guard lock(mutex_);
    if (!installed_)
      return std::unexpected(std::string(
          "this copy of the agent is not a per-user installation (INSTALL_DIR/bin/kelvo-time) and cannot update itself"));
    auto done = service_.download_and_install(rid);
    if (!done) return std::unexpected(done.error());
    // Runs only after a successful install and still under the lock, so the hook must not call
    // back into this port.
    if (after_install_) after_install_(executable_);
    return nlohmann::json(nullptr);
  }

 private:
  std::mutex mutex_;
  std::filesystem::path executable_;  // where the swap puts the new agent
  updater::UpdaterService service_;
  bool installed_;
  std::function<void(const std::filesystem::path&)> after_install_;
};

}  // namespace

std::optional<std::filesystem::path> installation_dir() {
#ifndef KELVO_SELF_UPDATE
  return std::nullopt;
#endif
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Only the folder name is checked: /home/u/kelvo/bin/kelvo-time gives /home/u/kelvo, while
  // /home/u/build/kelvo-time gives nothing.
  if (ec || exe.parent_path().filename() != "bin") return std::nullopt;
  return exe.parent_path().parent_path();
}

void recover_installation() {
  if (const auto dir = installation_dir())
    if (auto done = updater::recover(*dir); !done) std::cerr << "update recovery: " << done.error() << std::endl;
}

void confirm_installation_started() {
  // The result is dropped on purpose: a failure here does not stop the running agent.
  if (const auto dir = installation_dir()) (void)updater::confirm_started(*dir);
}

std::shared_ptr<platform::UpdaterPort> make_updater_port(
    const std::string& current_version, std::function<void(const std::filesystem::path& executable)> installed,
    platform::ProxyCredentialsFor proxy_sign_in) {
  const auto dir = installation_dir();
  // Without an installation the folder is an empty path; the false flag passed to the port below
  // keeps downloads from using it.
  auto settings = updater::settings_from_build(dir.value_or(std::filesystem::path()));
  settings.current_version = current_version;
  settings.proxy_sign_in = std::move(proxy_sign_in);
#ifdef KELVO_TEST_BUILD
  // Test builds only: the end-to-end suites serve manifests from their own loopback server and CA.
  if (const char* endpoint = std::getenv("KELVO_TEST_UPDATE_ENDPOINT")) settings.endpoint = endpoint;
  if (const char* ca = std::getenv("KELVO_TEST_UPDATE_CA_FILE")) settings.ca_file = ca;
  if (const char* key = std::getenv("KELVO_TEST_UPDATE_PUBKEY")) settings.pubkey_base64 = key;
#endif
  return std::make_shared<UpdaterPortImpl>(std::move(settings), dir.has_value(), std::move(installed));
}

}  // namespace kelvo
