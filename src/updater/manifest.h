// The release manifest "latest.json":
//   {"version": "0.2.0", "pub_date": "2025-01-31T12:00:00Z", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://…/kelvo-time-0.2.0-linux-x86_64.tar.gz",
//                                   "signature": "<the whole .minisig file>"}}}
// "version" and the platform's "url" and "signature" are required; "pub_date"
// and "notes" are optional strings. Unknown members are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "updater/release_url.h"
#include "updater/semver.h"

namespace kelvo::updater {

struct Manifest {
  std::string version_text;  // as published; the signed comment must repeat it exactly
  Version version;
  std::string pub_date;
  std::string notes;
  std::string platform;   // the entry's platform key
  std::string url;        // this platform's archive
  std::string file_name;  // last segment of `url`
  std::string signature;  // minisign signature file text
  nlohmann::json raw;
};

std::expected<Manifest, std::string> parse_manifest(std::string_view text,
                                                    std::string_view platform_key,
                                                    bool allow_loopback_http = kAllowLoopbackHttp);

// The signed trusted comment of a release: "kelvo-time VERSION PLATFORM FILE_NAME".
// The platform is signed too, since one key signs the releases of every platform.
std::string release_comment(std::string_view version, std::string_view platform, std::string_view file_name);

// Refuses a verified trusted comment that names another release than the manifest.
std::expected<void, std::string> check_release_comment(std::string_view trusted_comment,
                                                       const Manifest& manifest);

}  // namespace kelvo::updater
