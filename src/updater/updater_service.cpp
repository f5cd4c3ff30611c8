/*
 * Runs an update in two steps that share pending_: check() fetches the manifest and files a newer
 * release under a fresh rid, then download_and_install() takes that rid, prepares a staging folder
 * and hands over to download_verified_into(). Nothing from the archive is unpacked until its
 * signature and the signed release comment have both passed. A failed install returns its error as
 * text and leaves the offer pending.
 */
#include "updater/updater_service.h"

#include <span>

#include "updater/http_fetch.h"
#include "updater/mapped_file.h"
#include "updater/minisign.h"

namespace kelvo::updater {
namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;

// The span borrows the bytes, so whatever `s` points into has to outlive it.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

UpdaterSettings settings_from_build(std::filesystem::path install_dir) {
  // Fields not set here keep their defaults: the linux-x86_64 platform key, the system CA store
  // and a 512 MiB archive limit.
  UpdaterSettings settings;
  settings.endpoint = KELVO_UPDATE_ENDPOINT;
  settings.pubkey_base64 = KELVO_UPDATE_PUBKEY;
  settings.current_version = KELVO_VERSION;
  settings.install_dir = std::move(install_dir);
  return settings;
}

UpdaterService::UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::expected<std::optional<UpdateRecord>, std::string> UpdaterService::check() {
  auto current = parse_version(settings_.current_version);
  if (!current) return std::unexpected("running version: " + current.error());
  if (auto ok = check_url(settings_.endpoint); !ok)
    return std::unexpected("update endpoint: " + ok.error());
  FetchOptions options{.ca_file = settings_.ca_file,
                       .max_bytes = kMaxManifestBytes,
                       .allow_loopback_http = kAllowLoopbackHttp,
                       .proxy_sign_in = settings_.proxy_sign_in};
  auto body = http_get(settings_.endpoint, options);
  if (!body) return std::unexpected(body.error());
  auto manifest = parse_manifest(*body, settings_.platform_key);
  if (!manifest) return std::unexpected(manifest.error());
  // Build metadata does not count: with 1.2.0 running, a published 1.2.0+5 compares equal and is
  // no update.
  if (manifest->version <= *current) return std::optional<UpdateRecord>();
  UpdateRecord record{.rid = next_rid_++,
                      .current_version = settings_.current_version,
                      .version = manifest->version_text,
                      .date = manifest->pub_date,
                      .body = manifest->notes,
                      .raw_json = manifest->raw};
  // The manifest is moved away only after the record has copied its fields; the other order would
  // read moved-from strings.
  pending_.emplace(record.rid, std::move(*manifest));
  return record;
}

// The archive goes to a file in the staging folder, is verified from there
// and only then unpacked beside it.
std::expected<void, std::string> UpdaterService::download_verified_into(const Manifest& manifest,
                                                                        Staging& staging) const {
  // Key and signature are parsed before the transfer, so a malformed one fails without fetching
  // the archive.
  auto key = minisign::parse_public_key(settings_.pubkey_base64);
  if (!key) return std::unexpected("update public key: " + key.error());
  auto sig = minisign::parse_signature(manifest.signature);
  if (!sig) return std::unexpected("update " + sig.error());
  FetchOptions options{.ca_file = settings_.ca_file,
                       .max_bytes = settings_.max_archive_bytes,
                       .allow_loopback_http = kAllowLoopbackHttp,
                       .proxy_sign_in = settings_.proxy_sign_in};
  const auto file = staging.path() / ".release-download";
  if (auto got = http_download(manifest.url, options, file); !got) return got;
  auto archive = MappedFile::open(file);
  std::error_code ec;
  // Removal comes before the check on `archive`, so the file also goes when mapping it failed.
  std::filesystem::remove(file, ec);  // the mapping keeps it readable; the tree must not hold it
  if (!archive) return std::unexpected(archive.error());
  // Verification and install() read the same mapping, so the bytes unpacked are the bytes that
  // were checked.
  auto comment = minisign::verify(*key, *sig, as_bytes(archive->bytes()));
  if (!comment) return std::unexpected(manifest.file_name + ": " + comment.error());
  // A valid signature alone does not show that the archive is the release the manifest describes;
  // the signed comment is compared with the manifest for that.
  if (auto ok = check_release_comment(*comment, manifest); !ok) return std::unexpected(ok.error());
  return staging.install(archive->bytes());
}

std::expected<void, std::string> UpdaterService::download_and_install(std::int64_t rid) {
  auto it = pending_.find(rid);
  if (it == pending_.end()) return std::unexpected("no pending update with rid " + std::to_string(rid));
  // Before any download: an installation we cannot replace stays as it is.
  auto staging = Staging::create(settings_.install_dir);
  if (!staging) return std::unexpected(staging.error());
  if (auto ok = download_verified_into(it->second, *staging); !ok) return ok;
  // Erased only on success, so the same rid can be retried after a failure; once installed, it is
  // unknown.
  pending_.erase(it);
  return {};
}

}  // namespace kelvo::updater
