// Request paths to served files, over a small table built here with the
// real Brotli encoder.
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace kelvo::platform {
namespace {

// Holds the compressed bytes and the entries that point into them. A Table may be moved, as
// fixture() does on return, but a copy's entries would still point into the storage of the
// original.
class Table {
 public:
  void add(const char* path, const std::string& text, const char* mime = "text/html") {
    std::string& packed = storage_.emplace_back(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    size_t size = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                          reinterpret_cast<uint8_t*>(packed.data()));
    packed.resize(size);
    // The pointer is taken after the resize, once the string has its final length. The entry
    // records both the packed size and the size of the original text.
    entries_.push_back({path, mime, reinterpret_cast<const unsigned char*>(packed.data()), size, text.size()});
  }
  std::span<const EmbeddedAsset> span() const { return entries_; }

 private:
  // Adding at the end of a deque does not move the strings already in it, so pointers held by
  // earlier entries stay valid as the table grows.
  std::deque<std::string> storage_;
  std::vector<EmbeddedAsset> entries_;
};

Table fixture() {
  Table t;
  t.add("/index.html", "ROOT");
  t.add("/assets/index-abc.js", "JS", "text/javascript");
  t.add("/about.html", "ABOUT");
  t.add("/docs/index.html", "DOCS");
  t.add("/a b.html", "SPACED");
  return t;
}

TEST(AssetLookup, ServesByTheLookupRules) {
  const auto table = fixture();
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {
      {"", "ROOT"},
      {"/", "ROOT"},
      {"/index.html", "ROOT"},
      {"/assets/index-abc.js", "JS"},
      {"/assets/index-abc.js/", "JS"},       // one trailing slash dropped
      {"/about", "ABOUT"},                   // + ".html"
      {"/docs", "DOCS"},                     // + "/index.html"
      {"/docs/", "DOCS"},
      {"/a%20b", "SPACED"},                  // percent-decoded before lookup
      {"/%61bout", "ABOUT"},
      {"/no/such/thing", "ROOT"},            // unknown paths show the root page
      {"/assets/", "ROOT"},
      {"/%zz", "ROOT"},                      // malformed escape kept literally
      {"//", "ROOT"},
  };
  for (const auto& c : cases) {
    // For "/docs/" the trailing slash goes first, leaving "/docs"; no file has that name, but
    // "/docs/index.html" exists and is served. "/assets/" becomes "/assets", which matches nothing
    // in any form, so the root page answers.
    const auto asset = lookup_asset(table.span(), c.path);
    ASSERT_TRUE(asset) << c.path;
    // The body is compared with the text before compression, so the lookup has to unpack the entry
    // too.
    EXPECT_EQ(asset->bytes, c.body) << c.path;
  }
  EXPECT_EQ(lookup_asset(table.span(), "/assets/index-abc.js")->mime, "text/javascript");
}

TEST(AssetLookup, OnlyATableWithoutRootPageFindsNothing) {
  Table t;
  t.add("/other.html", "X");
  // The fallback is the table's own "/index.html" entry; without one, an unknown path has nothing
  // to fall back on.
  EXPECT_FALSE(lookup_asset(t.span(), "/missing"));
  EXPECT_TRUE(lookup_asset(t.span(), "/other"));
}

TEST(PercentDecode, KeepsMalformedEscapes) {
  // Hex digits count in either case, and a percent sign with fewer than two characters after it
  // stays as it is.
  EXPECT_EQ(percent_decode("%41%2f%"), "A/%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  // Decoding works byte by byte: the two escapes give the two UTF-8 bytes of one accented letter.
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

}  // namespace
}  // namespace kelvo::platform
