// The updater's address rules on any text, as a first address (check_url) and
// as a redirect's Location from a few addresses (redirect_target). What is
// accepted has a host, is https (a first address may be loopback http where
// allowed), gives libsoup a request built as the fetch builds it, and a
// resolved target resolves to itself again.
#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "updater/release_url.h"

namespace {

struct Address {
  bool ok = false;
  std::string scheme, host;
};

// Parsed and built into a request as http_fetch.cpp does it.
Address as_request(const std::string& text) {
  Address a;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return a;
  if (SoupMessage* message = soup_message_new_from_uri(SOUP_METHOD_GET, uri)) {
    a = {true, g_uri_get_scheme(uri), g_uri_get_host(uri) ? g_uri_get_host(uri) : ""};
    g_object_unref(message);
  }
  g_uri_unref(uri);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo::updater;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool loopback : {false, true}) {
    if (!check_url(text, loopback)) continue;
    const Address a = as_request(text);
    FUZZ_CHECK(a.ok, "an accepted first address makes a request");
    FUZZ_CHECK(!a.host.empty() && (a.scheme == "https" || (loopback && a.scheme == "http" && a.host == "127.0.0.1")),
               "an accepted first address is https with a host, or loopback http where allowed");
  }
  for (const char* from : {"https://releases.example.com/kelvo-time/latest.json", "https://127.0.0.1:8443/a/b/?q=1#f",
                           "http://127.0.0.1:8080/latest.json"}) {
    auto target = redirect_target(from, text);
    if (!target) continue;
    const Address a = as_request(*target);
    FUZZ_CHECK(a.ok, "an accepted redirect target makes a request");
    FUZZ_CHECK(a.scheme == "https" && !a.host.empty(), "a redirect leads to https with a host");
    FUZZ_CHECK(check_url(*target, false).has_value(), "a redirect target passes the first address's check");
    auto again = redirect_target(*target, *target);
    FUZZ_CHECK(again && *again == *target, "a resolved target resolves to itself");
  }
  return 0;
}
