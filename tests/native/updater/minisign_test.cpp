// Signatures made by the real minisign CLI, verified by our own code.
#include <algorithm>
#include "updater/minisign.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "test_support.h"

namespace kelvo::updater::test {
namespace {

namespace ms = minisign;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The length macro counts the terminating NUL that sodium writes, so three raw bytes give a string
// of five characters. The last one is dropped, because a NUL left in place would end up inside the
// rebuilt signature line.
std::string encode_base64(const std::string& raw) {
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                    raw.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A final newline does not yield an extra empty line, so join_lines restores a newline-terminated
// text exactly.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Applies `edit` to the decoded bytes of line `index` of a signature file.
std::string edit_line_bytes(const std::string& sig, std::size_t index,
                            const std::function<void(std::string&)>& edit) {
  auto lines = lines_of(sig);
  // at() and value() throw when the line is missing or is not Base64, so a wrong index ends the
  // test instead of producing a text that fails for some other reason.
  std::string raw = ms::decode_base64(lines.at(index)).value();
  edit(raw);
  // Encoding again keeps the line valid Base64. A refusal then comes from the changed bytes and
  // not from the decoder.
  lines[index] = encode_base64(raw);
  return join_lines(lines);
}

// Runs the key generator once for the whole suite and shares both key pairs through static
// pointers. The directory has to exist before the keys, whose files live in it, and goes away
// last. Tests only read the keys and the signed file, while each sign() call overwrites the one
// signature file beside it and returns its text.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    key_ = new MinisignKey(MinisignKey::generate(dir_->path(), "release"));
    other_ = new MinisignKey(MinisignKey::generate(dir_->path(), "other"));
    write_file(file(), data());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete dir_;
  }
  static fs::path file() { return dir_->path() / "kelvo-time-0.2.0-linux-x86_64.tar.gz"; }
  // The explicit length is needed because a plain C string would stop at the embedded NUL after 13
  // characters. The 17 bytes are those 13, then 0x00, 0x01 and 0xff, then the literal's own
  // terminator.
  static std::string data() { return std::string("release bytes\0\x01\xff", 17); }
  static ms::PublicKey public_key(const MinisignKey& k) { return ms::parse_public_key(k.pub_base64).value(); }

  // Parse errors and verification errors come back through the same channel, so a test can match
  // on the text alone. Success carries the trusted comment. The default key is read at each call,
  // after the suite set-up has filled key_.
  std::expected<std::string, std::string> verify(const std::string& sig_text,
                                                 const std::string& content = data(),
                                                 const MinisignKey& with = *key_) {
    auto sig = ms::parse_signature(sig_text);
    if (!sig) return std::unexpected(sig.error());
    return ms::verify(public_key(with), *sig, bytes(content));
  }

  static inline TempDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_ = nullptr;
};

TEST_F(Minisign, PublicKeyIdMatchesTheOneMinisignPrints) {
  // minisign prints the key id without leading zeros, so one key in sixteen has a
  // shorter comment line (and a public-key file shorter than the usual 152 in Base64).
  std::string id = ms::key_id_hex(public_key(*key_).key_id);
  // For an id made only of zeros the search finds nothing and returns npos; the minimum then keeps
  // the last digit, giving "0" instead of an empty string.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_LE(key_->pub_base64.size(), 152u);
  std::string comment = lines_of(read_file(key_->pub)).at(0);
  EXPECT_EQ(comment, "untrusted comment: minisign public key " + id);
  EXPECT_TRUE(ms::parse_public_key_file(read_file(key_->pub)).has_value());
}

TEST_F(Minisign, VerifiesPrehashedAndLegacySignatures) {
  // Both forms are signed over the same file, so the parsed flag must follow the signature text
  // and nothing else.
  for (bool legacy : {false, true}) {
    std::string sig = key_->sign(file(), "kelvo-time 0.2.0 x.tar.gz", legacy);
    EXPECT_EQ(ms::parse_signature(sig)->prehashed, !legacy);
    auto comment = verify(sig);
    ASSERT_TRUE(comment.has_value()) << comment.error();
    EXPECT_EQ(*comment, "kelvo-time 0.2.0 x.tar.gz");
  }
}

TEST_F(Minisign, RefusesEveryTampering) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = key_->sign(file(), "kelvo-time 0.2.0 x.tar.gz", legacy);
    std::string flipped_data = data();
    // Turns the fourth byte from 'e' (0x65) into 'd' (0x64). The length stays the same, so only
    // the content can give the change away.
    flipped_data[3] ^= 0x01;
    auto lines = lines_of(sig);
    // Replaces the third line only. Both signatures stay genuine, which leaves the global one
    // covering a comment that is no longer there.
    auto with_comment = [&](const std::string& comment) {
      auto l = lines;
      l[2] = "trusted comment: " + comment;
      return join_lines(l);
    };
    // Every row changes one thing and names the check that must catch it. In the decoded signature
    // line, bytes 0 and 1 are the algorithm, 2 to 9 the key id, and the signature follows, so
    // index 40 falls inside the signature. A changed key id must be reported as another key, not
    // as a bad signature, so the two checks stay distinguishable.
    struct Case {
      const char* name;
      std::expected<std::string, std::string> result;
      const char* error;
    } cases[] = {
        {"archive byte", verify(sig, flipped_data), "signature verification failed"},
        {"signature byte", verify(edit_line_bytes(sig, 1, [](std::string& r) { r[40] ^= 0x01; })),
         "signature verification failed"},
        {"algorithm switched",
         verify(edit_line_bytes(sig, 1, [&](std::string& r) { r[1] = legacy ? 'D' : 'd'; })),
         "signature verification failed"},
        {"key id", verify(edit_line_bytes(sig, 1, [](std::string& r) { r[2] ^= 0x01; })),
         "another key"},
        {"trusted comment", verify(with_comment("kelvo-time 0.1.0 x.tar.gz")),
         "trusted comment verification failed"},
        {"global signature", verify(edit_line_bytes(sig, 3, [](std::string& r) { r[0] ^= 0x80; })),
         "trusted comment verification failed"},
        {"other key", verify(sig, data(), *other_), "another key"},
    };
    for (const auto& c : cases) {
      // Must be fatal: reading error() from a result that holds a value is undefined behaviour.
      ASSERT_FALSE(c.result.has_value()) << c.name;
      EXPECT_NE(c.result.error().find(c.error), std::string::npos) << c.name << ": " << c.result.error();
    }
  }
}

// Another key's signature carrying our key id still fails on the signature itself.
TEST_F(Minisign, RefusesOtherKeyWithForgedKeyId) {
  std::string sig = other_->sign(file(), "kelvo-time 0.2.0 x.tar.gz");
  auto id = public_key(*key_).key_id;
  // Writes our key id over the bytes after the two algorithm bytes. The id comparison now passes,
  // and the mathematical check against our public key is what has to refuse.
  std::string forged = edit_line_bytes(sig, 1, [&](std::string& r) { std::copy(id.begin(), id.end(), r.begin() + 2); });
  auto result = verify(forged);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("signature verification failed"), std::string::npos) << result.error();
}

TEST_F(Minisign, RefusesMalformedInput) {
  const std::string sig = key_->sign(file(), "c");
  auto lines = lines_of(sig);
  // Works on a fresh copy each time, so every bad text differs from the valid signature in a
  // single line.
  auto replace_line = [&](std::size_t i, const std::string& text) {
    auto l = lines;
    l[i] = text;
    return join_lines(l);
  };
  std::string sig_line = lines[1];
  // The short cases remove four Base64 characters at a time, so the text still decodes and the
  // length check has to refuse it: 84 characters of the global signature give 63 bytes instead of
  // 64. For the unknown algorithm, substr skips the first line and its newline to cut the edited
  // second line back out of the joined text.
  const std::string bad_signatures[] = {
      "",
      join_lines({lines[0], lines[1], lines[2]}),                         // no global signature
      replace_line(0, "comment: x"),                                      // no untrusted comment
      replace_line(2, "trusted: c"),                                      // no trusted comment
      replace_line(1, sig_line.substr(0, sig_line.size() - 4)),           // too short
      replace_line(1, sig_line + "AAAA"),                                 // too long
      replace_line(1, sig_line.substr(0, 10) + "*" + sig_line.substr(11)),  // outside the alphabet
      replace_line(1, " " + sig_line),                                    // stray character
      replace_line(1, edit_line_bytes(sig, 1, [](std::string& r) { r[0] = 'X'; })
                          .substr(lines[0].size() + 1, sig_line.size())),  // unknown algorithm
      replace_line(3, lines[3].substr(0, 84)),                            // short global signature
  };
  for (const auto& bad : bad_signatures) EXPECT_FALSE(ms::parse_signature(bad).has_value()) << bad;

  // Strict decoding is required, so that one byte string has one spelling. "QR==" would give the
  // same byte as "QQ==" but has non-zero leftover bits; the others have missing, misplaced or
  // interrupted padding, or nothing at all.
  for (std::string bad_b64 : {"QR==", "QQ=", "QQ", "Q===", "QQ==QQ==", "QQ\n==", ""})
    EXPECT_FALSE(ms::decode_base64(bad_b64).has_value()) << bad_b64;
  EXPECT_EQ(ms::decode_base64("QQ==").value(), "A");

  // A key line cut short. (Cutting the Base64 of the whole file at a fixed
  // length only sometimes reached the key line: the comment's length follows
  // the random key id.)
  const auto pub_lines = lines_of(read_file(key_->pub));
  // Four characters less means three bytes less, so the line is still valid Base64 but holds 39 of
  // the key's 42 bytes.
  EXPECT_FALSE(ms::parse_public_key(
                   encode_base64(pub_lines[0] + "\n" + pub_lines[1].substr(0, pub_lines[1].size() - 4) + "\n"))
                   .has_value());
  EXPECT_FALSE(ms::parse_public_key(encode_base64("untrusted comment: x\nRWQ=\n")).has_value());
  // The key line without its comment line is refused too: the configured form is the Base64 of the
  // whole two-line file.
  EXPECT_FALSE(ms::parse_public_key(encode_base64(lines_of(read_file(key_->pub))[1])).has_value());
}

}  // namespace
}  // namespace kelvo::updater::test
