#include "platform/linux/external_uri.h"

#include <gtest/gtest.h>

namespace kelvo::platform::linux_backend {
namespace {

// Handlers receive the URL as one argument or one line: whitespace or a
// control character could split it into more.
TEST(ExternalUri, RefusesWhitespaceAndControlCharacters) {
  for (const char* url : {"https://example.com/a\nb", "https://example.com/a b", "https://example.com/\tx",
                          "https://example.com/\r", "mailto:a@example.com\n--attach=/etc/passwd",
                          "https://example.com/\x7f", "https://example.com/\x01", " https://example.com/"}) {
    auto out = external_uri(url);
    ASSERT_FALSE(out.has_value()) << url;
    EXPECT_EQ(out.error(), "refused to open a URL with whitespace or control characters");
  }
}

TEST(ExternalUri, RefusesWhatDoesNotParseAsAUrl) {
  for (const char* url : {"no-scheme-here", "https://[::1/", "https://example.com:99999999/"})
    EXPECT_FALSE(external_uri(url).has_value()) << url;
}

TEST(ExternalUri, PassesTheReserialisedUrlOn) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"https://example.com/path?q=1#frag", "https://example.com/path?q=1#frag"},
           {"https://example.com/a%20b%0A", "https://example.com/a%20b%0A"},  // encoded stays encoded
           {"https://example.com/x?attach=1", "https://example.com/x?attach=1"},
           {"tel:+41441234567", "tel:+41441234567"},
           {"mailto:hr@example.com?subject=Leave&body=Hi", "mailto:hr@example.com?subject=Leave&body=Hi"},
       }) {
    auto out = external_uri(c.in);
    ASSERT_TRUE(out.has_value()) << c.in << ": " << out.error();
    EXPECT_EQ(*out, c.out);
  }
}

// A mail client given attach= would add a local file to the message.
TEST(ExternalUri, DropsAttachmentFieldsFromMail) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"mailto:a@example.com?subject=Hi&attach=/etc/passwd", "mailto:a@example.com?subject=Hi"},
           {"mailto:a@example.com?attach=file:///home/u/.ssh/id_rsa", "mailto:a@example.com"},
           {"MAILTO:a@example.com?ATTACH=x&Attachment=y&%61ttach=z&att%61chment=w&body=b",
            "mailto:a@example.com?body=b"},  // the parser lower-cases the scheme
           {"mailto:a@example.com?attachments=kept&attach", "mailto:a@example.com?attachments=kept"},
           // Some clients read fields from the fragment too, or the query as HTML.
           {"mailto:a@b.com#?attach=/etc/passwd", "mailto:a@b.com"},
           {"mailto:a@example.com?subject=Hi#&attach=/etc/passwd", "mailto:a@example.com?subject=Hi"},
           {"mailto:a@example.com?body=x&amp;attach=/etc/passwd", "mailto:a@example.com?body=x"},
           {"mailto:a@example.com?body=x&AMP;Attachment=y&amp%3bamp;attach=z&amp;to=b@example.com",
            "mailto:a@example.com?body=x&amp;to=b@example.com"},
       }) {
    auto out = external_uri(c.in);
    ASSERT_TRUE(out.has_value()) << c.in << ": " << out.error();
    EXPECT_EQ(*out, c.out);
  }
}

}  // namespace
}  // namespace kelvo::platform::linux_backend
