// The permission table as built into the executable, the opener's scope and
// the links let through to the page.
#include "shell/context.h"
#include "shell/deep_links.h"

#include <gtest/gtest.h>

namespace kelvo::platform {
namespace {

// Built on the first call and kept until the process ends, so the tests share one const context
// and references into it stay valid.
const AppContext& context() {
  static const AppContext ctx = *build_context();
  return ctx;
}

// A row passes only if window label, calling page and operation all fit: window|show is allowed
// for "main" on an own page and refused once either of the first two changes. The label
// "mini-timer" has permissions although the context describes only the "main" window.
TEST(PermissionTable, DecidesByWindowPageAndOperation) {
  const auto& p = context().permissions;
  struct Case {
    const char* window;
    bool own_page;
    const char* op;
    bool allowed;
  } cases[] = {
      {"main", true, "plugin:window|show", true},
      {"mini-timer", true, "plugin:window|set_always_on_top", true},
      {"main", true, "plugin:webview|create_webview_window", true},
      {"main", true, "plugin:updater|download_and_install", true},
      {"main", true, "plugin:os|hostname", true},  // the device name offered at registration
      {"main", true, "plugin:app-actions|take_pending", true},  // the desktop's actions, for the page to run
      {"main", true, "plugin:os|platform", false},
      {"main", true, "plugin:window|close", false},  // windows cannot be closed from a page
      {"main", true, "plugin:window|destroy", false},
      {"main", true, "plugin:window|set_size", false},
      {"main", true, "plugin:window|set_position", false},
      {"main", true, "plugin:shell|execute", false},
      {"main", true, "plugin:fs|read_file", false},
      {"main", true, "plugin:Window|show", false},  // names are exact
      {"main", false, "plugin:window|show", false},  // not one of our pages
      {"other", true, "plugin:window|show", false},  // a window without permissions
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.check(c.window, c.own_page, c.op).has_value(), c.allowed) << c.window << " " << c.op;
}

TEST(PermissionTable, RefusalSaysWhichOperationAndWhy) {
  const auto refused = context().permissions.check("main", true, "plugin:window|close");
  // The text of a refusal exists only when the check failed, so the test stops here if the
  // operation was let through.
  ASSERT_FALSE(refused);
  // The message drops the "plugin:" prefix: "plugin:window|close" is reported as "window|close".
  EXPECT_EQ(refused.error(), "window|close not allowed: the operation is not in the window's permission table");
  // This operation is in the table for "main", so the page alone causes the refusal and must be
  // the reason given.
  EXPECT_EQ(context().permissions.check("main", false, "plugin:window|show").error(),
            "window|show not allowed: the calling page is not one of the application's own pages");
}

// The scheme is matched without regard to case, but from the very first character, so a leading
// space is enough to refuse. Web addresses need both slashes, while mailto: and tel: have none.
// The application's own kelvo: scheme is refused here even though it is accepted as a deep link.
TEST(OpenerScope, AllowsOnlyWebMailAndPhoneAddresses) {
  const auto& p = context().permissions;
  for (const char* url : {"https://norrel.example/time", "http://example.org", "mailto:a@b.c", "tel:+4512345678",
                          "HTTPS://EXAMPLE.ORG"})
    EXPECT_TRUE(p.opener_allows(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "kelvo://auth/callback",
                          "data:text/html,x", "ftp://host", "", "http:/missing-slash", " https://lead.space"})
    EXPECT_FALSE(p.opener_allows(url)) << url;
}

TEST(DeepLinks, OnlyTheBuildsSchemesReachThePage) {
  // One filter for links given at launch and links delivered later.
  const auto& schemes = context().deep_link_schemes;
  for (const char* url : {"kelvo://auth/callback?code=x", "KELVO://auth/callback?code=x", "kelvo:"})
    EXPECT_EQ(own_deep_links(schemes, {url}), std::vector<std::string>{url}) << url;
  // The whole scheme must match at the start of the link. "kelvox" and "kelvo-app" merely begin
  // with it, and the file: link contains it only further in.
  for (const char* url : {"https://app.example.test/auth/callback?code=x", "http://127.0.0.1/auth/callback?code=x",
                          "kelvo-app://localhost/auth/callback?code=x", "kelvox://auth/callback",
                          "file:///tmp/kelvo://auth/callback", " kelvo://auth/callback", "kelvo", ""})
    EXPECT_EQ(own_deep_links(schemes, {url}), std::vector<std::string>{}) << url;
  // A foreign link is dropped without discarding its neighbours, and the rest keep their order.
  EXPECT_EQ(own_deep_links(schemes, {"kelvo://auth/a", "https://x.test/auth/callback", "kelvo://auth/b"}),
            (std::vector<std::string>{"kelvo://auth/a", "kelvo://auth/b"}));
}

TEST(Context, DescribesTheMainWindow) {
  const auto& ctx = context();
  // Stops the test before windows[0] is read from an empty list.
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Kelvo Time");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(380, 520));
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.decorations);
  EXPECT_EQ(ctx.product_name, "Kelvo Time");
  EXPECT_EQ(ctx.version, "0.1.0");
  // The DeepLinks cases rest on this list: a further scheme here could let through links they
  // expect to be dropped.
  EXPECT_EQ(ctx.deep_link_schemes, std::vector<std::string>{"kelvo"});
  EXPECT_EQ(ctx.default_icon_rgba.size(), 4096u);
}

}  // namespace
}  // namespace kelvo::platform
