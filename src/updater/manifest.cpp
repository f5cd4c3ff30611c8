/*
 * Turns the manifest text into a Manifest for one platform, and later ties a signed release to it.
 * parse_manifest reads the version and the optional strings, then read_platform fills in the
 * fields that come from the platform's entry; the first problem ends the parse with an error text.
 * check_release_comment rebuilds the expected comment from those parsed fields, so it needs a
 * Manifest that parse_manifest returned.
 */
#include "updater/manifest.h"

namespace kelvo::updater {
namespace {

using nlohmann::json;

// Absent and null both give an empty string, so a caller cannot tell them from "". A value of
// another type is still an error.
std::expected<std::string, std::string> optional_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::unexpected(std::string("manifest: \"") + key + "\" is not a string");
  return it->get<std::string>();
}

// Null counts as missing, but an empty string counts as present and passes. `where` only completes
// the error text.
std::expected<std::string, std::string> required_string(const json& obj, const char* key,
                                                        const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null())
    return std::unexpected("manifest: missing \"" + std::string(key) + "\"" + where);
  if (!it->is_string())
    return std::unexpected("manifest: \"" + std::string(key) + "\"" + where + " is not a string");
  return it->get<std::string>();
}

std::expected<void, std::string> read_platform(const json& doc, std::string_view platform_key,
                                               bool allow_loopback_http, Manifest& m) {
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return std::unexpected("manifest: missing \"platforms\"");
  // Only the entry for this platform is looked at, so a malformed entry for another platform does
  // not fail the parse.
  auto entry = platforms->find(std::string(platform_key));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("manifest: no entry for platform \"" + std::string(platform_key) + "\"");
  std::string where = " in platform \"" + std::string(platform_key) + "\"";
  auto url = required_string(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto sig = required_string(*entry, "signature", where);
  if (!sig) return std::unexpected(sig.error());
  if (auto ok = check_url(*url, allow_loopback_http); !ok)
    return std::unexpected("manifest: " + ok.error());
  // The name comes from the address, not from a manifest member of its own, so the signed comment
  // also binds the last segment of the url.
  auto name = url_file_name(*url);
  if (!name) return std::unexpected("manifest: " + name.error());
  // `m` is written only once every check has passed; a failure leaves its platform fields
  // untouched.
  m.platform = std::string(platform_key);
  m.url = *url;
  m.file_name = *name;
  m.signature = *sig;
  return {};
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view text,
                                                    std::string_view platform_key,
                                                    bool allow_loopback_http) {
  Manifest m;
  // With exceptions off, malformed text yields a discarded value, which the next check turns into
  // an ordinary error.
  m.raw = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (m.raw.is_discarded() || !m.raw.is_object())
    return std::unexpected("manifest: not a JSON object");
  auto version = required_string(m.raw, "version", "");
  if (!version) return std::unexpected(version.error());
  auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected("manifest: " + parsed.error());
  m.version_text = *version;
  m.version = *parsed;
  auto date = optional_string(m.raw, "pub_date");
  if (!date) return std::unexpected(date.error());
  auto notes = optional_string(m.raw, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.pub_date = *date;
  m.notes = *notes;
  if (auto ok = read_platform(m.raw, platform_key, allow_loopback_http, m); !ok)
    return std::unexpected(ok.error());
  return m;
}

std::string release_comment(std::string_view version, std::string_view platform, std::string_view file_name) {
  return "kelvo-time " + std::string(version) + " " + std::string(platform) + " " + std::string(file_name);
}

// Compares text only, so the comment must already have passed minisign::verify. The match is
// exact: one extra space, or "0.2" for "0.2.0", refuses the release.
std::expected<void, std::string> check_release_comment(std::string_view trusted_comment,
                                                       const Manifest& manifest) {
  std::string expected = release_comment(manifest.version_text, manifest.platform, manifest.file_name);
  if (trusted_comment != expected)
    return std::unexpected("signed release \"" + std::string(trusted_comment) +
                           "\" does not match the manifest (\"" + expected + "\")");
  return {};
}

}  // namespace kelvo::updater
