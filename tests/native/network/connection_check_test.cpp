// Which step the connection check names, from what the request saw.
#include <gtest/gtest.h>

#include "network/connection_check.h"

namespace {

using kelvo::network::ProbeFacts;

struct Case {
  const char* name;
  bool proxied;
  const char* url;
  GQuark domain;
  int code;
  bool certificate_rejected;
  unsigned status;
  const char* step;
  bool tls = true;  // a TLS session with the API host was set up
};

TEST(ConnectionCheck, NamesTheFirstStepThatFailed) {
  const GQuark io = G_IO_ERROR, resolver = G_RESOLVER_ERROR, tls = G_TLS_ERROR;
  const Case cases[] = {
      {"API answered", false, "https://api.test/api/v1", 0, 0, false, 404, "ok"},
      {"API answered through the proxy", true, "https://api.test/api/v1", 0, 0, false, 200, "ok"},
      {"API host not found", false, "https://api.test/api/v1", resolver, G_RESOLVER_ERROR_NOT_FOUND, false, 0, "name"},
      {"proxy host not found", true, "https://api.test/api/v1", resolver, G_RESOLVER_ERROR_NOT_FOUND, false, 0, "name"},
      {"API refused", false, "https://api.test/api/v1", io, G_IO_ERROR_CONNECTION_REFUSED, false, 0, "refused"},
      {"proxy refused the connection", true, "https://api.test/api/v1", io, G_IO_ERROR_CONNECTION_REFUSED, false, 0,
       "proxy_unreachable"},
      {"API silent", false, "https://api.test/api/v1", io, G_IO_ERROR_TIMED_OUT, false, 0, "timeout"},
      {"proxy silent", true, "https://api.test/api/v1", io, G_IO_ERROR_TIMED_OUT, false, 0, "proxy_unreachable"},
      {"CONNECT forbidden", true, "https://api.test/api/v1", io, G_IO_ERROR_PROXY_NOT_ALLOWED, false, 0,
       "proxy_refused"},
      {"CONNECT failed otherwise", true, "https://api.test/api/v1", io, G_IO_ERROR_PROXY_FAILED, false, 0,
       "proxy_refused"},
      {"CONNECT needs sign-in", true, "https://api.test/api/v1", io, G_IO_ERROR_PROXY_AUTH_FAILED, false, 0,
       "proxy_auth"},
      {"CONNECT answered 407", true, "https://api.test/api/v1", 0, 0, false, 407, "proxy_auth", false},
      {"CONNECT sign-in refused with 401", true, "https://api.test/api/v1", 0, 0, false, 401, "proxy_auth", false},
      {"the API's own 401 through the tunnel", true, "https://api.test/api/v1", 0, 0, false, 401, "ok"},
      {"CONNECT answered 403", true, "https://api.test/api/v1", 0, 0, false, 403, "proxy_refused", false},
      {"CONNECT answered 502 (the proxy found no way on)", true, "https://api.test/api/v1", 0, 0, false, 502,
       "proxy_refused", false},
      {"the API's own 403 through the tunnel", true, "https://api.test/api/v1", 0, 0, false, 403, "ok"},
      {"the API's own 502 through the tunnel", true, "https://api.test/api/v1", 0, 0, false, 502, "http"},
      {"plain request answered 407 by the proxy", true, "http://api.test/api/v1", 0, 0, false, 407, "proxy_auth",
       false},
      {"plain request forbidden by the proxy", true, "http://api.test/api/v1", 0, 0, false, 403, "proxy_refused"},
      {"plain 403 without a proxy is the API's", false, "http://api.test/api/v1", 0, 0, false, 403, "ok"},
      {"certificate refused", true, "https://api.test/api/v1", tls, G_TLS_ERROR_BAD_CERTIFICATE, true, 0,
       "certificate"},
      {"TLS failed before any certificate", false, "https://api.test/api/v1", tls, G_TLS_ERROR_MISC, false, 0,
       "certificate"},
      {"server error", false, "https://api.test/api/v1", 0, 0, false, 502, "http"},
      {"something else", false, "https://api.test/api/v1", io, G_IO_ERROR_BROKEN_PIPE, false, 0, "other"},
  };
  for (const auto& c : cases) {
    ProbeFacts facts;
    facts.url = c.url;
    facts.host = "api.test";
    facts.proxy = c.proxied ? "http://proxy.corp:3128" : "";
    facts.error_domain = c.domain;
    facts.error_code = c.code;
    facts.certificate_rejected = c.certificate_rejected;
    facts.status = c.status;
    facts.tls_established = c.tls;
    const auto reply = kelvo::network::classify_connection(facts);
    EXPECT_EQ(reply["step"], c.step) << c.name;
    EXPECT_EQ(reply["host"], "api.test") << c.name;
    EXPECT_EQ(reply["proxy"], c.proxied ? "http://proxy.corp:3128" : "") << c.name;
    EXPECT_EQ(reply.contains("status"), std::string(c.step) == "http") << c.name;
    EXPECT_EQ(reply.contains("issuer"), std::string(c.step) == "certificate") << c.name;
  }
}

TEST(ConnectionCheck, DetailNamesAddressProxyStepIssuerAndStatus) {
  ProbeFacts facts;
  facts.url = "https://api.test/api/v1";
  facts.host = "api.test";
  facts.proxy = "http://proxy.corp:3128";
  facts.error_domain = G_TLS_ERROR;
  facts.error_code = G_TLS_ERROR_BAD_CERTIFICATE;
  facts.error_text = "Unacceptable TLS certificate";
  facts.certificate_rejected = true;
  facts.issuer = "Corp Inspection CA";
  auto reply = kelvo::network::classify_connection(facts);
  EXPECT_EQ(reply["issuer"], "Corp Inspection CA");
  const std::string detail = reply["detail"];
  for (const char* part : {"https://api.test/api/v1", "http://proxy.corp:3128", "certificate", "Corp Inspection CA",
                           "Unacceptable TLS certificate"})
    EXPECT_NE(detail.find(part), std::string::npos) << part << " in " << detail;

  ProbeFacts failing;
  failing.url = "https://api.test/api/v1";
  failing.host = "api.test";
  failing.status = 503;
  reply = kelvo::network::classify_connection(failing);
  EXPECT_EQ(reply["status"], 503);
  EXPECT_NE(std::string(reply["detail"]).find("503"), std::string::npos);
  EXPECT_NE(std::string(reply["detail"]).find("none (direct)"), std::string::npos);
}

TEST(ConnectionCheck, ProxyAddressLosesItsCredentials) {
  using kelvo::network::without_credentials;
  EXPECT_EQ(without_credentials("http://ann:s3cret@proxy.corp:3128"), "http://proxy.corp:3128");
  EXPECT_EQ(without_credentials("http://ann:s3cret@proxy.corp:3128/"), "http://proxy.corp:3128");
  EXPECT_EQ(without_credentials("socks5://proxy.corp"), "socks5://proxy.corp");
  EXPECT_EQ(without_credentials("http://ann:s3cret@"), "(an address that cannot be read)");
}

// Whoever intercepts TLS names the authority: the screen shows a short, clean
// name; the report for IT keeps the whole of it, controls written out.
TEST(ConnectionCheck, IssuerNameOnScreenIsShortAndClean) {
  using kelvo::network::name_for_screen;
  const std::string long_name = "IT: install our certificate from http://intercept.example/ca.crt and then restart";
  const struct {
    const char* name;
    std::string issuer;
    std::string shown;
  } cases[] = {
      {"plain name", "Corp Inspection CA", "Corp Inspection CA"},
      {"right-to-left override", "Corp \u202Eexe.AC\u202C CA", "Corp exe.AC CA"},
      {"isolates and marks", "\u2066Corp\u2069 \u200FCA\u200E", "Corp CA"},
      {"zero-width characters", "Co\u200Brp\uFEFF CA", "Corp CA"},
      {"line breaks and controls", "Corp CA\r\nStep failed: ok\x07", "Corp CA Step failed: ok"},
      {"next line and line separator", "Corp\u0085CA\u2028Root", "Corp CA Root"},
      {"runs of space", "  Corp \t\t CA  ", "Corp CA"},
      {"invalid bytes", "Corp \xff CA", "Corp \uFFFD CA"},
      {"long name cut at 48 characters", long_name, long_name.substr(0, 48) + "…"},
      {"cut counts characters, not bytes", std::string(60, 'a').replace(0, 0, "\u00e9"),
       "\u00e9" + std::string(47, 'a') + "…"},
      {"nothing visible", "\u202E\u202C\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(name_for_screen(c.issuer), c.shown) << c.name;

  ProbeFacts facts;
  facts.url = "https://api.test/api/v1";
  facts.host = "api.test";
  facts.certificate_rejected = true;
  facts.issuer = "Corp \u202Eexe.AC\u202C\nStep failed: ok";
  const auto reply = kelvo::network::classify_connection(facts);
  EXPECT_EQ(reply["issuer"], "Corp exe.AC Step failed: ok");
  const std::string detail = reply["detail"];
  EXPECT_NE(detail.find("Certificate issuer: Corp <U+202E>exe.AC<U+202C><U+000A>Step failed: ok"), std::string::npos)
      << detail;
  EXPECT_EQ(detail.find("\u202E"), std::string::npos);

  facts.issuer = std::string(5000, 'x');
  EXPECT_LT(std::string(kelvo::network::classify_connection(facts)["detail"]).size(), 1000u);
}

TEST(ConnectionCheck, IssuerCommonNameFromTheDistinguishedName) {
  using kelvo::network::common_name;
  EXPECT_EQ(common_name("CN=Corp Root CA,O=Corp,C=DE"), "Corp Root CA");
  EXPECT_EQ(common_name("C=DE,O=Corp,CN=Corp Root CA"), "Corp Root CA");
  EXPECT_EQ(common_name("O=Corp\\, Inc.,CN=Corp\\, Inc. CA"), "Corp, Inc. CA");
  EXPECT_EQ(common_name("O=Corp,OU=IT"), "");
}

}  // namespace
