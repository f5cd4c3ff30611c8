/*
 * Checks download URLs and takes the file name from them, using GLib's URI parser. Both public
 * functions go through parse first, so they agree on what counts as a URL, and report a bad one as
 * an error text quoting it.
 */
#include "platform/updater/release_url.h"

#include <glib.h>

#include <memory>

namespace kelvo::updater {
namespace {

using UriPtr = std::unique_ptr<GUri, decltype([](GUri* u) { g_uri_unref(u); })>;

std::expected<UriPtr, std::string> parse(std::string_view url) {
  // Only absolute URLs; no guessing of a scheme for "example.com/x". The path
  // stays percent-encoded, so a file name never gains a '/' by decoding.
  UriPtr u(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!u) return std::unexpected("bad URL \"" + std::string(url) + "\"");
  return u;
}

// GLib returns null for a missing component, which must not reach the std::string constructor.
std::string part(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

std::expected<void, std::string> check_url(std::string_view url, bool allow_loopback_http) {
  auto u = parse(url);
  if (!u) return std::unexpected(u.error());
  std::string scheme = part(g_uri_get_scheme(u->get()));
  std::string host = part(g_uri_get_host(u->get()));
  if (host.empty()) return std::unexpected("bad URL \"" + std::string(url) + "\": no host");
  if (scheme == "https") return {};
  // The host is compared as text, so "localhost" is refused even with the flag set.
  if (scheme == "http" && allow_loopback_http && host == "127.0.0.1") return {};
  return std::unexpected("bad URL \"" + std::string(url) + "\": only https is allowed");
}

std::expected<std::string, std::string> url_file_name(std::string_view url) {
  auto u = parse(url);
  if (!u) return std::unexpected(u.error());
  std::string path = part(g_uri_get_path(u->get()));
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..")
    return std::unexpected("bad URL \"" + std::string(url) + "\": it names no file");
  return name;
}

}  // namespace kelvo::updater
