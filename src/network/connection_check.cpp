#include "network/connection_check.h"

#include <libsoup/soup.h>

#include "platform/glib_ptr.h"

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

}  // namespace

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
    reply["issuer"] = f.issuer;
    detail += "\nCertificate issuer: " + (f.issuer.empty() ? "unknown" : f.issuer);
  }
  if (f.status != 0) detail += "\nHTTP status: " + std::to_string(f.status);
  if (step == "http") reply["status"] = f.status;
  if (!f.error_text.empty()) detail += "\nError: " + f.error_text;
  reply["detail"] = detail;
  return reply;
}

}  // namespace kelvo::network
