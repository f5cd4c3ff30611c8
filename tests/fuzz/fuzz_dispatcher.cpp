// The bridge path of one call, as the shell runs it: parse the message
// (launch key "k"), then either a framework operation checked against the
// build's permission table, or one of the declared commands (those that run
// on the caller's thread) against a real outbox, sent log and autostart entry
// in a temporary directory. Every message gets exactly one reply.
//
// The keyring and the display are replaced by fakes (an in-memory secret
// store, a fixed activity reading): neither a Secret Service nor an X server
// runs inside a fuzzer.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "agent/command_dispatcher.h"
#include "fuzz_check.h"
#include "shell/bridge_protocol.h"
#include "shell/permissions.h"

namespace {

class MemorySecretStore final : public kelvo::platform::SecretStore {
 public:
  std::expected<std::optional<std::string>, kelvo::platform::SecretStoreError> read(std::string_view s,
                                                                                   std::string_view a) override {
    auto it = items_.find(std::string(s) + '\n' + std::string(a));
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, kelvo::platform::SecretStoreError> write(std::string_view s, std::string_view a,
                                                               std::string_view secret) override {
    items_[std::string(s) + '\n' + std::string(a)] = secret;
    return {};
  }
  std::expected<void, kelvo::platform::SecretStoreError> remove(std::string_view s, std::string_view a) override {
    items_.erase(std::string(s) + '\n' + std::string(a));
    return {};
  }

 private:
  std::map<std::string, std::string> items_;
};

class FixedProbe final : public kelvo::platform::ActivityProbe {
 public:
  std::optional<double> idle_seconds() override { return 12.5; }
  std::optional<std::string> foreground_process_name() override { return std::string("fuzz\xff-app"); }
};

struct World {
  std::unique_ptr<kelvo::outbox::OutboxDb> outbox;
  std::unique_ptr<kelvo::sent_log::SentLog> sent_log;
  MemorySecretStore secrets;
  kelvo::credentials::CredentialStore credentials{secrets, "com.norrel.kelvo-time"};
  FixedProbe probe;
  kelvo::activity::Probes probes{probe};
  kelvo::CommandServices services;
  std::optional<kelvo::platform::PermissionTable> permissions;
  std::optional<kelvo::StartAtLogin> start_at_login;
};
World* g_world = nullptr;

bool scheme_is(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// The shell's handling of one message; `reply` is called once per path.
template <typename Reply>
void handle(World& w, std::string_view message, Reply reply) {
  auto call = kelvo::platform::parse_bridge_message(message, "k");
  if (!call) return reply(kelvo::platform::bridge_reply_error(call.error()));
  if (call->cmd.starts_with("plugin:")) {
    if (auto allowed = w.permissions->check("main", true, call->cmd); !allowed)
      return reply(kelvo::platform::bridge_reply_error(allowed.error()));
    const auto url = call->args.contains("url") && call->args["url"].is_string() ? call->args["url"].get<std::string>()
                                                                                 : std::string();
    if (w.permissions->opener_allows(url))
      for (std::string_view bad : {"file:", "smb:", "javascript:", "data:", "kelvo-app:"})
        FUZZ_CHECK(!scheme_is(url, bad), "the opener's scope admits no local or script scheme");
    return reply(kelvo::platform::bridge_reply_value(nullptr));
  }
  auto result = kelvo::dispatch_command(w.services, "main", call->cmd, call->args);
  if (!result) return reply(kelvo::platform::bridge_reply_error("Command " + call->cmd + " not found"));
  reply(*result ? kelvo::platform::bridge_reply_value(std::move(**result))
                : kelvo::platform::bridge_reply_error(std::move(result->error())));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_world = new World;
  // On tmpfs when there is one: SQLite's syncs would otherwise dominate.
  std::string pattern = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                        "/kelvo-fuzz-outbox-XXXXXX";
  const std::string dir = mkdtemp(pattern.data());
  auto opened = kelvo::outbox::init_outbox(dir);
  FUZZ_CHECK(opened.has_value(), "the outbox opens");
  g_world->outbox = std::move(*opened);
  g_world->services.outbox = g_world->outbox.get();
  auto log = kelvo::sent_log::open_sent_log(dir);
  FUZZ_CHECK(log.has_value(), "the sent log opens");
  g_world->sent_log = std::move(*log);
  g_world->services.sent_log = g_world->sent_log.get();
  g_world->services.credentials = &g_world->credentials;
  g_world->services.probes = &g_world->probes;
  g_world->services.set_tray_tooltip = [](const std::string&) -> std::expected<void, std::string> { return {}; };
  const std::filesystem::path base(dir);
  g_world->start_at_login.emplace(
      kelvo::StartAtLogin::Files{base / "autostart" / "com.norrel.kelvo-time.desktop", base / "start-at-login-decided",
                                 "/opt/Kelvo Time/bin/kelvo-time"},
      kelvo::StartAtLogin::Names{"Kelvo Time", "Kelvo Time desktop agent", "com.norrel.kelvo-time"});
  g_world->services.start_at_login = &*g_world->start_at_login;
  std::ifstream file(KELVO_PERMISSIONS_JSON);
  auto table = kelvo::platform::PermissionTable::from_json(nlohmann::json::parse(file));
  FUZZ_CHECK(table.has_value(), "the permission table loads");
  g_world->permissions = std::move(*table);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = *g_world;
  int replies = 0;
  handle(w, std::string_view(reinterpret_cast<const char*>(data), size), [&](const nlohmann::json& r) {
    ++replies;
    FUZZ_CHECK(r.is_object() && r.contains("ok") && r["ok"].is_boolean(), "reply has the bridge shape");
    if (!r["ok"].get<bool>()) FUZZ_CHECK(r.contains("error") && r["error"].is_string(), "errors are plain strings");
    // The page receives the reply as text: it must serialise.
    (void)r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  });
  FUZZ_CHECK(replies == 1, "every bridge call gets exactly one reply");
  // Keep the table small so long runs stay fast.
  if (auto n = w.outbox->count(); n && *n > 500)
    for (const auto& item : *w.outbox->list_pending()) (void)w.outbox->remove(item.id);
  if (auto rows = w.sent_log->list(); rows && rows->size() > 500) (void)w.sent_log->clear();
  return 0;
}
