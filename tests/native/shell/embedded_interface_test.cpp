// The interface files this build carries.
#include "shell/context.h"

#include <gtest/gtest.h>

#include <regex>

namespace kelvo::platform {
namespace {

TEST(EmbeddedInterface, HoldsTheFourBuiltFiles) {
  const auto assets = embedded_assets();
  // The four are the page itself, two scripts and one stylesheet, as the counts at the end
  // confirm.
  ASSERT_EQ(assets.size(), 4u);
  int scripts = 0, styles = 0;
  for (const auto& a : assets) {
    const std::string path = a.path;
    if (path == "/index.html") continue;
    // The whole path must match: a name of letters and underscores, a hyphen, then exactly eight
    // more characters and the ending. The path "/assets/index-Ab3_x-9Z.js" passes,
    // "/assets/index.js" does not.
    EXPECT_TRUE(std::regex_match(path, std::regex(R"(/assets/[A-Za-z_]+-[A-Za-z0-9_-]{8}\.(js|css))"))) << path;
    scripts += path.ends_with(".js");
    styles += path.ends_with(".css");
  }
  EXPECT_EQ(scripts, 2);
  EXPECT_EQ(styles, 1);
}

TEST(EmbeddedInterface, RootPageIsTheAgentsPage) {
  // Goes through the same lookup that serves requests, so the page is checked as a window would
  // receive it.
  const auto page = lookup_asset(embedded_assets(), "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_NE(page->bytes.find("<title>Kelvo Time</title>"), std::string::npos);
  EXPECT_NE(page->bytes.find(R"(<html lang="en" class="dark">)"), std::string::npos);
  // The rest of these checks look for what the interface needs to start: the element it is drawn
  // into, its module script and its stylesheet.
  EXPECT_NE(page->bytes.find(R"(<div id="root"></div>)"), std::string::npos);
  EXPECT_NE(page->bytes.find(R"(<script type="module")"), std::string::npos);
  EXPECT_NE(page->bytes.find(R"(rel="stylesheet")"), std::string::npos);
  // The mini timer's page is the same file.
  EXPECT_EQ(lookup_asset(embedded_assets(), "/index.html")->bytes, page->bytes);
}

}  // namespace
}  // namespace kelvo::platform
