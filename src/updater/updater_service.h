// The agent's self-update: checks the release manifest, then downloads,
// verifies and installs the archive. Calls block (network and disk); run them
// off the UI thread, and use one service from one thread at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/proxy_credentials.h"
#include "updater/install_swap.h"
#include "updater/manifest.h"

namespace kelvo::updater {

struct UpdaterSettings {
  std::string endpoint;       // address of latest.json
  std::string pubkey_base64;  // Base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path install_dir;  // holds bin/kelvo-time
  std::string platform_key = "linux-x86_64";
  std::string ca_file;  // empty = system CA store
  std::size_t max_archive_bytes = std::size_t{512} << 20;
  platform::ProxyCredentialsFor proxy_sign_in{};  // see FetchOptions
};

// The build's endpoint, key and version, for the installation at `install_dir`.
UpdaterSettings settings_from_build(std::filesystem::path install_dir);

struct UpdateRecord {
  std::int64_t rid;  // handle for download_and_install
  std::string current_version, version, date, body;
  nlohmann::json raw_json;  // the manifest as received
};

class UpdaterService {
 public:
  explicit UpdaterService(UpdaterSettings settings);

  // Fetches the manifest; nullopt when its version is not greater than ours.
  std::expected<std::optional<UpdateRecord>, std::string> check();

  // Downloads the archive of an update that check() offered, verifies its
  // signature and signed release name, and installs it.
  std::expected<void, std::string> download_and_install(std::int64_t rid);

 private:
  std::expected<void, std::string> download_verified_into(const Manifest& manifest, Staging& staging) const;

  UpdaterSettings settings_;
  std::int64_t next_rid_ = 1;
  std::map<std::int64_t, Manifest> pending_;
};

}  // namespace kelvo::updater
