#include "platform/updater/release_url.h"

#include <curl/curl.h>

#include <memory>

namespace kelvo::updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct PartDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using PartPtr = std::unique_ptr<char, PartDeleter>;

std::expected<UrlPtr, std::string> parse(std::string_view url) {
  UrlPtr u(curl_url());
  if (!u) return std::unexpected("out of memory");
  // Only absolute URLs; no guessing of a scheme for "example.com/x".
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::unexpected("bad URL \"" + std::string(url) + "\"");
  return u;
}

std::string part(CURLU* u, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, 0) != CURLUE_OK) return {};
  PartPtr owned(raw);
  return raw ? std::string(raw) : std::string();
}

}  // namespace

std::expected<void, std::string> check_url(std::string_view url, bool allow_loopback_http) {
  auto u = parse(url);
  if (!u) return std::unexpected(u.error());
  std::string scheme = part(u->get(), CURLUPART_SCHEME);
  std::string host = part(u->get(), CURLUPART_HOST);
  if (host.empty()) return std::unexpected("bad URL \"" + std::string(url) + "\": no host");
  if (scheme == "https") return {};
  if (scheme == "http" && allow_loopback_http && host == "127.0.0.1") return {};
  return std::unexpected("bad URL \"" + std::string(url) + "\": only https is allowed");
}

std::expected<std::string, std::string> url_file_name(std::string_view url) {
  auto u = parse(url);
  if (!u) return std::unexpected(u.error());
  std::string path = part(u->get(), CURLUPART_PATH);
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty())
    return std::unexpected("bad URL \"" + std::string(url) + "\": it names no file");
  return name;
}

}  // namespace kelvo::updater
