#include "updater/release_url.h"

#include <glib.h>

#include <optional>

#include "shell/glib_ptr.h"

namespace kelvo::updater {
namespace {

using UriPtr = platform::GUriPtr;

// The path stays percent-encoded, so a file name never gains a '/' by decoding.
constexpr auto kFlags = G_URI_FLAGS_ENCODED;

std::expected<UriPtr, std::string> parse(std::string_view url) {
  // Only absolute URLs; no guessing of a scheme for "example.com/x". A NUL
  // would end the text GLib reads before the text we were given.
  UriPtr u(url.contains('\0') ? nullptr : g_uri_parse(std::string(url).c_str(), kFlags, nullptr));
  if (!u) return std::unexpected("bad URL \"" + std::string(url) + "\"");
  return u;
}

std::string part(const char* text) { return text ? std::string(text) : std::string(); }

// Why the updater may not fetch from `u`, if it may not.
std::optional<std::string> refusal(GUri* u, bool allow_loopback_http) {
  std::string scheme = part(g_uri_get_scheme(u));
  std::string host = part(g_uri_get_host(u));
  if (host.empty()) return "no host";
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && allow_loopback_http && host == "127.0.0.1") return std::nullopt;
  return "only https is allowed";
}

}  // namespace

std::expected<void, std::string> check_url(std::string_view url, bool allow_loopback_http) {
  auto u = parse(url);
  if (!u) return std::unexpected(u.error());
  if (auto why = refusal(u->get(), allow_loopback_http))
    return std::unexpected("bad URL \"" + std::string(url) + "\": " + *why);
  return {};
}

std::expected<std::string, std::string> redirect_target(std::string_view from, std::string_view location) {
  auto base = parse(from);
  if (!base) return std::unexpected(base.error());
  const auto refused = [location](const std::string& why) {
    return std::unexpected("redirect to \"" + std::string(location) + "\" refused: " + why);
  };
  // An empty reference would name the page that redirected: a loop, not a target.
  if (location.empty() || location.contains('\0')) return refused("not a URL");
  UriPtr next(g_uri_parse_relative(base->get(), std::string(location).c_str(), kFlags, nullptr));
  if (!next) return refused("not a URL");
  if (auto why = refusal(next.get(), false)) return refused(*why);
  std::unique_ptr<char, decltype([](char* s) { g_free(s); })> text(g_uri_to_string(next.get()));
  std::string target(text.get());
  // GLib decodes a host's escapes, so the target written back may not be a URL
  // any more ("%254" becomes "%4"), may name another host ("%2546" becomes
  // "%46", read again as "F") or none ("%40" becomes "@"): it must read back as
  // itself and pass the same check.
  auto again = parse(target);
  if (!again) return refused("not a URL");
  if (auto why = refusal(again->get(), false)) return refused(*why);
  std::unique_ptr<char, decltype([](char* s) { g_free(s); })> again_text(g_uri_to_string(again->get()));
  if (target != again_text.get()) return refused("not a URL");
  return target;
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
