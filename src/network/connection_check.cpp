#include "network/connection_check.h"

#include <libsoup/soup.h>

#include "shell/glib_ptr.h"

namespace kelvo::network {
namespace {

// With a proxy the agent never resolves or connects to the API host itself:
// a failure to resolve or connect is the proxy's.
std::string step_of_error(const ProbeFacts& f) {
  const bool proxied = !f.proxy.empty();
  if (f.certificate_rejected || f.error_domain == G_TLS_ERROR) return "certificate";
  if (f.error_domain == G_RESOLVER_ERROR) return "name";
  if (f.error_domain != G_IO_ERROR) return "other";
  switch (f.error_code) {
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
      return "proxy_auth";
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
    case G_IO_ERROR_PROXY_FAILED:
      return "proxy_refused";
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return proxied ? "proxy_unreachable" : "refused";
    case G_IO_ERROR_TIMED_OUT:
      return proxied ? "proxy_unreachable" : "timeout";
    case G_IO_ERROR_HOST_NOT_FOUND:
      return "name";
    default:
      return "other";
  }
}

std::string step_of_status(const ProbeFacts& f) {
  if (f.status == SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED) return "proxy_auth";
  const bool proxied = !f.proxy.empty();
  // Over HTTPS every answer without a TLS session is the proxy's, to the
  // CONNECT: it did not open the tunnel. Some proxies refuse a sign-in with
  // 401 rather than 407.
  if (proxied && f.url.starts_with("https:") && !f.tls_established)
    return f.status == SOUP_STATUS_UNAUTHORIZED ? "proxy_auth" : "proxy_refused";
  // A plain-HTTP request goes to the proxy whole; its refusal is its answer.
  if (proxied && f.url.starts_with("http:") && f.status == SOUP_STATUS_FORBIDDEN) return "proxy_refused";
  if (f.status >= 500) return "http";
  return "ok";
}

// Characters that would let a name rearrange or hide the text around it:
// controls, line breaks and invisible formatting (bidirectional overrides
// and isolates, zero-width marks).
bool is_layout_control(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Runs `each` over the characters of `text`, invalid bytes read as U+FFFD.
template <typename Each>
void for_each_char(const std::string& text, Each each) {
  platform::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  for (const gchar* p = valid.get(); *p; p = g_utf8_next_char(p))
    if (!each(g_utf8_get_char(p), p, static_cast<std::size_t>(g_utf8_next_char(p) - p))) return;
}

// The issuer as the report for IT gives it: whole (up to a bound), each
// layout control written out as <U+XXXX> so it cannot reorder the report.
std::string for_report(const std::string& name) {
  constexpr std::size_t kMaxBytes = 512;
  std::string out;
  for_each_char(name, [&out](gunichar c, const gchar* p, std::size_t n) {
    if (is_layout_control(c)) {
      char code[16];
      g_snprintf(code, sizeof code, "<U+%04X>", c);
      out += code;
    } else {
      out.append(p, n);
    }
    return out.size() < kMaxBytes;
  });
  if (out.size() >= kMaxBytes) out += "…";
  return out;
}

}  // namespace

std::string name_for_screen(const std::string& name) {
  constexpr std::size_t kMaxChars = 48;
  std::string out;
  std::size_t chars = 0;
  bool gap = false, cut = false;
  for_each_char(name, [&](gunichar c, const gchar* p, std::size_t n) {
    if (g_unichar_isspace(c) || g_unichar_iscntrl(c)) {  // a line break keeps the words apart
      gap = !out.empty();
      return true;
    }
    if (is_layout_control(c)) return true;
    if (chars + (gap ? 2 : 1) > kMaxChars) {
      cut = true;
      return false;
    }
    if (gap) out += ' ', ++chars, gap = false;
    out.append(p, n);
    ++chars;
    return true;
  });
  if (cut) out += "…";
  return out;
}

std::string common_name(const std::string& dn) {
  for (std::size_t at = 0; at < dn.size();) {
    std::size_t end = dn.find(',', at);
    while (end != std::string::npos && end > 0 && dn[end - 1] == '\\') end = dn.find(',', end + 1);
    std::string part = dn.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    if (part.starts_with("CN=")) {
      std::string value;
      for (std::size_t i = 3; i < part.size(); ++i) {
        if (part[i] == '\\' && i + 1 < part.size()) ++i;
        value += part[i];
      }
      return value;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::string without_credentials(const std::string& uri) {
  platform::GUriPtr parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed || !g_uri_get_host(parsed.get()) || !*g_uri_get_host(parsed.get())) return "(an address that cannot be read)";
  const int port = g_uri_get_port(parsed.get());
  std::string out = std::string(g_uri_get_scheme(parsed.get())) + "://" + g_uri_get_host(parsed.get());
  if (port > 0) {
    out += ':';  // not ":" + a temporary, on which GCC 12 warns wrongly
    out += std::to_string(port);
  }
  return out;
}

nlohmann::json classify_connection(const ProbeFacts& f) {
  const std::string step = f.error_domain != 0 || f.certificate_rejected ? step_of_error(f) : step_of_status(f);
  nlohmann::json reply{{"step", step}, {"host", f.host}, {"proxy", f.proxy}};
  std::string detail = "Address checked: " + f.url + "\nProxy: " + (f.proxy.empty() ? "none (direct)" : f.proxy) +
                       "\nStep failed: " + step;
  if (step == "certificate") {
    reply["issuer"] = name_for_screen(f.issuer);
    detail += "\nCertificate issuer: " + (f.issuer.empty() ? "unknown" : for_report(f.issuer));
  }
  if (f.status != 0) detail += "\nHTTP status: " + std::to_string(f.status);
  if (step == "http") reply["status"] = f.status;
  if (!f.error_text.empty()) detail += "\nError: " + f.error_text;
  reply["detail"] = detail;
  return reply;
}

}  // namespace kelvo::network
