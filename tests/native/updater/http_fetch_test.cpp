// http_get and http_download against an HTTPS server on loopback with its own
// CA: redirects, the size ceiling on both, status codes, certificates and the
// time limit.
#include "updater/http_fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include "test_support.h"
#include "tls_server.h"

namespace kelvo::updater::test {
namespace {

const std::string kRelease = [] {
  std::string s;
  for (int i = 0; s.size() < 100000; ++i) s += std::to_string(i) + ' ';
  return s;
}();

// Redirect targets a server may send that lead nowhere the updater may go.
const std::map<std::string, std::string> kOddLocations = {
    {"no-host", "https:///x"},          {"empty", ""},
    {"no-authority", "https:x"},        {"empty-authority", "//"},
    {"no-scheme-no-host", "///x"},      {"unclosed-bracket", "https://[::1/x"},
    {"port-out-of-range", "https://127.0.0.1:99999/x"},
    {"other-scheme", "ftp://127.0.0.1/release.bin"},
    // GLib decodes a host's escapes: written back, "%254" becomes "%4", no URL,
    // and "%2546" becomes "%46", another host ("relF") when read again.
    {"escaped-percent-in-host", "https://rel%254.example/x"},
    {"escape-of-an-escape-in-host", "https://rel%2546.example/x"},
    {"escaped-at-in-host", "//..%40"},  // written back "https://..@": user "..", no host
};

// /hop/N redirects N more times (to relative targets) before the release file;
// /odd/NAME redirects to kOddLocations[NAME]; /chunked sends the release
// without a length, so only counting can stop it; /trickle sends a byte every
// 50 ms for 20 s, never long enough apart for the stall limit.
void routes(httplib::SSLServer& server) {
  server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    res.set_redirect(left == 0 ? "/release.bin" : "../hop/" + std::to_string(left - 1), left % 2 ? 301 : 302);
  });
  server.Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1/release.bin");
  });
  server.Get(R"(/odd/([a-z-]+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", kOddLocations.at(req.matches[1]));
  });
  server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 400) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return sink.write(kRelease.data() + offset, 1);
    });
  });
  server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= kRelease.size()) {
        sink.done();
        return true;
      }
      return sink.write(kRelease.data() + offset, std::min<std::size_t>(7000, kRelease.size() - offset));
    });
  });
  server.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("User-Agent"), "text/plain");
  });
}

class HttpFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    www_ = new TempDir;
    write_file(www_->path() / "release.bin", kRelease);
    server_ = new TlsServer(www_->path(), routes);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete www_;
  }
  static FetchOptions options(std::size_t max_bytes = kRelease.size()) {
    return {.ca_file = server_->ca_file().string(), .max_bytes = max_bytes, .allow_loopback_http = true};
  }
  static std::string url(const std::string& path) { return server_->base_url() + path; }
  static std::string failure(const std::string& path, const std::string& reason) {
    return "download of " + url(path) + " failed: " + reason;
  }

  TempDir dir_;
  static TempDir* www_;
  static TlsServer* server_;
};
TempDir* HttpFetchTest::www_ = nullptr;
TlsServer* HttpFetchTest::server_ = nullptr;

struct Case {
  std::string path;
  std::size_t max_bytes;
  std::string error;  // empty: the release arrives whole
};

std::vector<Case> cases() {
  const std::size_t all = kRelease.size();
  const std::string larger = "larger than " + std::to_string(all - 1) + " bytes";
  return {
      {"/release.bin", all, ""},
      {"/hop/4", all, ""},  // five redirects, the most that are followed
      {"/hop/5", all, "more than 5 redirects"},
      // Never to plain http, even where a first address may be.
      {"/to-http", all, R"(redirect to "http://127.0.0.1/release.bin" refused: only https is allowed)"},
      {"/odd/no-host", all, R"(redirect to "https:///x" refused: no host)"},
      {"/odd/empty", all, R"(redirect to "" refused: not a URL)"},
      {"/odd/no-authority", all, R"(redirect to "https:x" refused: no host)"},
      {"/odd/empty-authority", all, R"(redirect to "//" refused: no host)"},
      {"/odd/no-scheme-no-host", all, R"(redirect to "///x" refused: no host)"},
      {"/odd/unclosed-bracket", all, R"(redirect to "https://[::1/x" refused: not a URL)"},
      {"/odd/port-out-of-range", all, R"(redirect to "https://127.0.0.1:99999/x" refused: not a URL)"},
      {"/odd/other-scheme", all, R"(redirect to "ftp://127.0.0.1/release.bin" refused: only https is allowed)"},
      {"/odd/escaped-percent-in-host", all, R"(redirect to "https://rel%254.example/x" refused: not a URL)"},
      {"/odd/escape-of-an-escape-in-host", all, R"(redirect to "https://rel%2546.example/x" refused: not a URL)"},
      {"/odd/escaped-at-in-host", all, R"(redirect to "//..%40" refused: no host)"},
      {"/missing.bin", all, "HTTP status 404"},
      {"/release.bin", all - 1, larger},
      {"/chunked", all, ""},
      {"/chunked", all - 1, larger},
  };
}

TEST_F(HttpFetchTest, GetFollowsTheRules) {
  for (const auto& c : cases()) {
    auto got = http_get(url(c.path), options(c.max_bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error();
      EXPECT_TRUE(*got == kRelease) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error(), failure(c.path, c.error));
    }
  }
}

TEST_F(HttpFetchTest, DownloadFollowsTheSameRulesIntoAPrivateFile) {
  int n = 0;
  for (const auto& c : cases()) {
    const auto dest = dir_ / ("download-" + std::to_string(n++));
    auto got = http_download(url(c.path), options(c.max_bytes), dest);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error();
      EXPECT_TRUE(read_file(dest) == kRelease) << c.path;
      EXPECT_EQ(fs::status(dest).permissions(), fs::perms(0600)) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error(), failure(c.path, c.error));
      EXPECT_LE(fs::file_size(dest), c.max_bytes) << c.path;
    }
  }
  // Never into a file that is already there.
  write_file(dir_ / "taken", "mine");
  auto got = http_download(url("/release.bin"), options(), dir_ / "taken");
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find("could not create"), std::string::npos) << got.error();
  EXPECT_EQ(read_file(dir_ / "taken"), "mine");
}

// Both ways round: a first handshake with the other server, and one with the
// server this process already reached under its own CA (a resumable session).
TEST_F(HttpFetchTest, RefusesAServerTheCaDoesNotVouchFor) {
  TempDir other_www;
  write_file(other_www.path() / "release.bin", kRelease);
  TlsServer other(other_www.path());  // its own, different test CA
  ASSERT_TRUE(http_get(url("/release.bin"), options()).has_value());
  FetchOptions other_ca = options();
  other_ca.ca_file = other.ca_file().string();
  for (const auto& [target, ca] : {std::pair{url("/release.bin"), other_ca},
                                   std::pair{other.base_url() + "/release.bin", options()}}) {
    auto got = http_get(target, ca);
    ASSERT_FALSE(got.has_value()) << target;
    EXPECT_EQ(got.error(),
              "download of " + target + " failed: the server certificate is not signed by a trusted authority");
  }
}

// The first address passes the same check as every redirect target.
TEST_F(HttpFetchTest, PlainHttpOnlyWhereAllowedAndTheAgentNamesItself) {
  FetchOptions strict = options();
  strict.allow_loopback_http = false;
  for (const auto& [address, reason] : {std::pair<std::string, std::string>{"http://127.0.0.1:9/release.bin",
                                                                            "only https is allowed"},
                                        {"https:///release.bin", "no host"}}) {
    auto got = http_get(address, strict);
    ASSERT_FALSE(got.has_value()) << address;
    EXPECT_EQ(got.error(), "download of " + address + " failed: bad URL \"" + address + "\": " + reason);
  }
  EXPECT_EQ(http_get(url("/agent"), options()).value_or(""), "kelvo-time/" KELVO_VERSION);
}

// However steadily the bytes come, a transfer ends at its time limit (small
// here; from the size limit otherwise).
TEST_F(HttpFetchTest, ATransferEndsAtItsTimeLimit) {
  FetchOptions limited = options();
  limited.time_limit = std::chrono::seconds(1);
  auto got = http_download(url("/trickle"), limited, dir_ / "trickled");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), failure("/trickle", "not finished within 1 second"));
}

}  // namespace
}  // namespace kelvo::updater::test
