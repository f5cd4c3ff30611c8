// The connection check: which step of reaching the API failed first, from
// what one request through the system's proxy settings saw.
#pragma once

#include <gio/gio.h>

#include <string>

#include <nlohmann/json.hpp>

namespace kelvo::network {

struct ProbeFacts {
  std::string url;    // the API base address checked
  std::string host;   // its host name
  std::string proxy;  // the proxy used, without credentials; empty when direct
  // The request's error, if it failed: its GLib domain, code and message.
  GQuark error_domain = 0;
  int error_code = 0;
  std::string error_text;
  bool certificate_rejected = false;  // the TLS database refused the server's chain
  std::string issuer;                 // that chain's issuer common name as it says, when known
  unsigned status = 0;                // the HTTP status answered, when one was
  bool tls_established = false;       // a TLS session with the API host was set up
};

// {"step", "host", "proxy", ["issuer"], ["status"], "detail"}: see the
// interface's ConnectionCheck.
nlohmann::json classify_connection(const ProbeFacts& facts);

// The CN of an X.509 distinguished name as GLib prints it ("CN=Corp CA,O=Corp").
std::string common_name(const std::string& distinguished_name);

// A name someone else chose (a certificate's issuer), as the screen shows
// it: no control, line-break or invisible formatting character (text
// direction overrides and isolates included), runs of space as one, at most
// 48 characters and then "…".
std::string name_for_screen(const std::string& name);

// The address without user name and password.
std::string without_credentials(const std::string& uri);

}  // namespace kelvo::network
