/*
 * Feeds JSON texts to parse_manifest, addresses to check_url and signature comments to
 * check_release_comment, without any network or disk access. Each test starts from a valid input
 * and changes one thing at a time, so a failure points at one rule. Bad input comes back as an
 * error text, which the tests match by a fragment. The comment check needs a parsed manifest,
 * because it compares against the version, platform and file name found there.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::updater {
namespace {

using nlohmann::json;

// Builds a new document on each call, so a test may edit its copy freely. The file name appears
// only as the last part of the URL, from which the parser has to take it.
json good_manifest() {
  return json{{"version", "0.2.0"},
              {"pub_date", "2025-01-31T12:00:00Z"},
              {"notes", "Faster sync"},
              {"platforms",
               {{"linux-x86_64",
                 {{"url", "https://releases.example.com/kelvo-time-0.2.0-linux-x86_64.tar.gz"},
                  {"signature", "untrusted comment: x\nsig\ntrusted comment: c\nglobal\n"}}}}}};
}

TEST(Manifest, ReadsAGoodManifest) {
  json doc = good_manifest();
  auto m = parse_manifest(doc.dump(), "linux-x86_64", false);
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version_text, "0.2.0");
  EXPECT_EQ(m->version, parse_version("0.2.0").value());
  EXPECT_EQ(m->pub_date, "2025-01-31T12:00:00Z");
  EXPECT_EQ(m->notes, "Faster sync");
  EXPECT_EQ(m->url, "https://releases.example.com/kelvo-time-0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ(m->file_name, "kelvo-time-0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ(m->signature, doc["platforms"]["linux-x86_64"]["signature"]);
  EXPECT_EQ(m->raw, doc);

  // pub_date and notes are optional: the document still parses without them, and missing notes
  // read as an empty text.
  doc.erase("pub_date");
  doc.erase("notes");
  auto minimal = parse_manifest(doc.dump(), "linux-x86_64", false);
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(minimal->notes, "");
}

TEST(Manifest, RefusesBadInputWithClearText) {
  // Applies one edit to a fresh good manifest and returns the text, so that no case sees the
  // changes of another.
  auto with = [](const std::function<void(json&)>& edit) {
    json doc = good_manifest();
    edit(doc);
    return doc.dump();
  };
  auto set_url = [&](const char* url) {
    return with([&](json& d) { d["platforms"]["linux-x86_64"]["url"] = url; });
  };
  // The error is a fragment to be found in the message. "{}" lacks both version and platforms and
  // must report the version, which fixes the order of the checks. In the darwin case the valid
  // entry is moved under another platform's name, so only the lookup for linux-x86_64 can fail.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"not json", "manifest: not a JSON object"},
      {"[1, 2]", "manifest: not a JSON object"},
      {"{}", "manifest: missing \"version\""},
      {with([](json& d) { d["version"] = 2; }), "manifest: \"version\" is not a string"},
      {with([](json& d) { d["version"] = "v0.2"; }), "manifest: invalid version \"v0.2\""},
      {with([](json& d) { d["notes"] = json::array(); }), "manifest: \"notes\" is not a string"},
      {with([](json& d) { d.erase("platforms"); }), "manifest: missing \"platforms\""},
      {with([](json& d) { d["platforms"] = {{"darwin-aarch64", d["platforms"]["linux-x86_64"]}}; }),
       "manifest: no entry for platform \"linux-x86_64\""},
      {with([](json& d) { d["platforms"]["linux-x86_64"].erase("url"); }),
       "manifest: missing \"url\" in platform \"linux-x86_64\""},
      {with([](json& d) { d["platforms"]["linux-x86_64"].erase("signature"); }),
       "manifest: missing \"signature\" in platform \"linux-x86_64\""},
      {set_url("not a url"), "manifest: bad URL \"not a url\""},
      {set_url("ftp://example.com/a.tar.gz"), "only https is allowed"},
      {set_url("http://example.com/a.tar.gz"), "only https is allowed"},
      {set_url("https://example.com/"), "it names no file"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text, "linux-x86_64", false);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_NE(m.error().find(c.error), std::string::npos) << m.error();
  }
}

// Plain http only to the loopback address, and only when allowed (test builds).
TEST(Manifest, PlainHttpOnlyToLoopbackInTestBuilds) {
  EXPECT_TRUE(check_url("https://example.com/latest.json", false).has_value());
  EXPECT_TRUE(check_url("http://127.0.0.1:8080/latest.json", true).has_value());
  EXPECT_FALSE(check_url("http://127.0.0.1:8080/latest.json", false).has_value());
  // These fail even with loopback allowed. "localhost" is a name and not the literal address, and
  // "127.0.0.1.example.com" merely begins with the loopback digits but is a different host, so
  // comparing a prefix would not do.
  for (const char* url : {"http://localhost/latest.json", "http://127.0.0.1.example.com/x",
                          "http://10.0.0.1/x", "//example.com/x", "https://", "file:///etc/passwd"})
    EXPECT_FALSE(check_url(url, true).has_value()) << url;
  // Without a second argument the build's own setting decides, so the expected result differs
  // between builds.
  EXPECT_EQ(check_url("http://127.0.0.1:9/latest.json").has_value(), kAllowLoopbackHttp);
}

TEST(ReleaseComment, MustNameTheManifestsVersionPlatformAndFile) {
  Manifest m = parse_manifest(good_manifest().dump(), "linux-x86_64", false).value();
  EXPECT_EQ(release_comment("0.2.0", m.platform, m.file_name),
            "kelvo-time 0.2.0 linux-x86_64 kelvo-time-0.2.0-linux-x86_64.tar.gz");
  EXPECT_TRUE(check_release_comment("kelvo-time 0.2.0 linux-x86_64 kelvo-time-0.2.0-linux-x86_64.tar.gz", m));
  // Nearly every text departs from the right one in a single place, which calls for an exact
  // comparison: a trailing space, a missing platform or an old file name is enough to refuse it.
  // Semantic versioning ranks "0.2.0+b" equal to "0.2.0", so comparing parsed versions would let
  // that one through.
  for (const char* wrong : {"kelvo-time 0.1.0 linux-x86_64 kelvo-time-0.2.0-linux-x86_64.tar.gz",
                            "kelvo-time 0.2.0 linux-x86_64 kelvo-time-0.1.0-linux-x86_64.tar.gz",
                            "kelvo-time 0.2.0+b linux-x86_64 kelvo-time-0.2.0-linux-x86_64.tar.gz",
                            "kelvo-time 0.2.0 linux-x86_64 kelvo-time-0.2.0-linux-x86_64.tar.gz ",
                            "kelvo-time 0.2.0 linux-aarch64 kelvo-time-0.2.0-linux-x86_64.tar.gz",
                            "kelvo-time 0.2.0 kelvo-time-0.2.0-linux-x86_64.tar.gz",
                            "timestamp:1700000000\tfile:kelvo-time-0.2.0-linux-x86_64.tar.gz", ""}) {
    auto ok = check_release_comment(wrong, m);
    ASSERT_FALSE(ok.has_value()) << wrong;
    EXPECT_NE(ok.error().find("does not match the manifest"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvo::updater
