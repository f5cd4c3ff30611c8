#include "platform/linux/external_uri.h"

#include <glib.h>

#include <algorithm>

#include "shell/glib_ptr.h"

namespace kelvo::platform::linux_backend {
namespace {

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return s;
}

// Mail clients attach local files named by "attach" or "attachment", in any
// case and any percent-encoding of the name. Some also read the query as
// HTML, so "&amp;attach=" reaches them as a field of its own.
bool is_attachment_field(std::string_view field) {
  const std::string name(field.substr(0, field.find('=')));
  GCharPtr decoded(g_uri_unescape_string(name.c_str(), nullptr));
  const std::string folded = lower(decoded ? decoded.get() : name);
  std::string_view plain = folded;
  while (plain.starts_with("amp;")) plain.remove_prefix(4);
  return plain == "attach" || plain == "attachment";
}

std::string without_attachments(std::string_view query) {
  std::string kept;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (field.empty() || is_attachment_field(field)) continue;
    if (!kept.empty()) kept += '&';
    kept += field;
  }
  return kept;
}

}  // namespace

std::expected<std::string, std::string> external_uri(std::string_view url) {
  const std::string text(url);
  if (std::ranges::any_of(text, [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return std::unexpected(std::string("refused to open a URL with whitespace or control characters"));
  GError* error = nullptr;
  GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error));
  if (!uri) {
    std::string why = error ? error->message : "not a URL";
    g_clear_error(&error);
    return std::unexpected("refused to open \"" + text + "\": " + why);
  }
  // A mail address has no use for a fragment, and some mail clients read
  // fields from it as from the query.
  if (lower(g_uri_get_scheme(uri.get())) == "mailto") {
    const char* raw_query = g_uri_get_query(uri.get());
    const std::string query = raw_query ? without_attachments(raw_query) : std::string();
    uri.reset(g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()),
                          g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), g_uri_get_path(uri.get()),
                          query.empty() ? nullptr : query.c_str(), nullptr));
  }
  GCharPtr out(g_uri_to_string(uri.get()));
  return std::string(out.get());
}

}  // namespace kelvo::platform::linux_backend
