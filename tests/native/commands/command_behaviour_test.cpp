// What each command replies, through the dispatcher, with the real services.
#include "services_fixture.h"
#include "x11_session.h"

namespace {

using nlohmann::json;

// Follows two entries through the queue, with a repeated key, an increment and two removals, and
// then checks what is left.
TEST_F(Services, OutboxCommandsRoundTrip) {
  EXPECT_EQ(call("outbox_count"), json(0));
  EXPECT_EQ(call("outbox_list_pending"), json::array());

  auto first = call("outbox_enqueue", {{"kind", "attendance"}, {"payload", R"({"type":"in"})"}, {"idempotencyKey", "a"}});
  // The message picks the dumped value or the error, because reading the wrong side of the reply
  // would be invalid.
  ASSERT_TRUE(first.has_value() && first->is_number_integer()) << (first ? first->dump() : first.error());
  auto second = call("outbox_enqueue", {{"kind", "timer_stop"}, {"payload", "{}"}, {"idempotencyKey", "b"}});
  ASSERT_TRUE(second.has_value());
  // Repeating key "a" succeeds but must not add a row. With two real entries and the first removed
  // below, the count has to be 1; a stored duplicate would make it 2.
  EXPECT_TRUE(call("outbox_enqueue", {{"kind", "other"}, {"payload", "x"}, {"idempotencyKey", "a"}}).has_value());

  EXPECT_EQ(call("outbox_increment_attempts", {{"id", *second}}), json(nullptr));
  EXPECT_EQ(call("outbox_remove", {{"id", *first}}), json(nullptr));
  // Removing an id that is not there is a success, so a caller can repeat a removal.
  EXPECT_EQ(call("outbox_remove", {{"id", 999999}}), json(nullptr));
  EXPECT_EQ(call("outbox_count"), json(1));
  // The reply spells the key idempotency_key, while outbox_enqueue takes idempotencyKey. The
  // single attempt comes from the increment above.
  EXPECT_EQ(call("outbox_list_pending"),
            json::array({{{"id", *second}, {"kind", "timer_stop"}, {"payload", "{}"}, {"idempotency_key", "b"},
                          {"attempts", 1}}}));
}

TEST_F(Services, SentLogCommandsRoundTrip) {
  EXPECT_EQ(call("sent_log_list"), json::array());
  auto first = call("sent_log_add", {{"entry", R"({"kind":"registration"})"}});
  ASSERT_TRUE(first.has_value() && first->is_number_integer()) << (first ? first->dump() : first.error());
  auto second = call("sent_log_add", {{"entry", ""}});
  ASSERT_TRUE(second.has_value());
  // The refused entry must leave no row behind, which is why the list below still has exactly two.
  EXPECT_FALSE(call("sent_log_add", {{"entry", 5}}).has_value());

  auto rows = call("sent_log_list").value();
  ASSERT_EQ(rows.size(), 2u);
  // The list runs newest first, so the entry added second is at index 0. An empty entry is stored
  // like any other.
  EXPECT_EQ(rows[0]["id"], *second);
  EXPECT_EQ(rows[0]["entry"], "");
  EXPECT_EQ(rows[1]["entry"], R"({"kind":"registration"})");
  EXPECT_TRUE(rows[1]["recorded_at"].is_number_integer());

  EXPECT_EQ(call("sent_log_clear"), json(nullptr));
  EXPECT_EQ(call("sent_log_list"), json::array());

  // Without its file the log answers, the agent does not fail.
  services.sent_log = nullptr;
  EXPECT_EQ(call("sent_log_list").error(), "the sent log is not available");
}

TEST_F(Services, KeychainCommandsRoundTrip) {
  const json account = {{"account", "commands-test-account"}};
  // The keyring belongs to the session, not to the temporary directory, so a value left by an
  // interrupted run is deleted first. Deleting an absent account replies null as well.
  ASSERT_EQ(call("keychain_delete", account), json(nullptr));
  EXPECT_EQ(call("keychain_get", account), json(nullptr));

  EXPECT_EQ(call("keychain_set", {{"account", "commands-test-account"}, {"secret", ""}}), json(nullptr));
  EXPECT_EQ(call("keychain_get", account), json("")) << "an empty secret is stored, not absent";
  // A second set on the same account replaces the stored secret, and the inner space must survive.
  EXPECT_EQ(call("keychain_set", {{"account", "commands-test-account"}, {"secret", "tok en"}}), json(nullptr));
  EXPECT_EQ(call("keychain_get", account), json("tok en"));
  EXPECT_EQ(call("keychain_delete", account), json(nullptr));
  EXPECT_EQ(call("keychain_get", account), json(nullptr));

  // The credential store's own error text reaches the caller unchanged.
  EXPECT_EQ(call("keychain_get", {{"account", ""}}).error(), "Attribute user is invalid: cannot be empty");
}

TEST_F(Services, PlatformAndIdleProbes) {
  EXPECT_EQ(call("get_platform"), json("linux"));
  auto idle = call("get_system_idle_seconds");
  ASSERT_TRUE(idle.has_value());
  // The idle time depends on the session, so only its type can be checked.
  EXPECT_TRUE(idle->is_number_unsigned()) << idle->dump();
}

// Where no idle source can be trusted (a Wayland session whose compositor
// offers none; the session's Xvfb must not stand in), the page gets 0, or,
// asking strictly, the text it shows.
TEST_F(Services, UnknownIdleTimeIsZeroOrTheStrictError) {
  EXPECT_TRUE(call("get_system_idle_seconds", {{"strict", true}})->is_number_unsigned()) << "X11 session";
  // The fixture built its probe before these variables are set, so the expected replies depend on
  // the environment being looked at when the command runs.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("WAYLAND_DISPLAY", "kelvo-no-such-compositor", 1);
  EXPECT_EQ(call("get_system_idle_seconds"), json(0));
  EXPECT_EQ(call("get_system_idle_seconds", {{"strict", false}}), json(0));
  EXPECT_EQ(call("get_system_idle_seconds", {{"strict", true}}).error(), "Idle detection isn't available on this desktop");
  // The environment is shared by the whole process; left set, these would change the idle replies
  // of later tests.
  unsetenv("XDG_SESSION_TYPE");
  unsetenv("WAYLAND_DISPLAY");
}

TEST_F(Services, ForegroundAppNameIsNameOrNull) {
  XSession x;
  NamedProcess process("kelvo-cmd-app");
  // The window carries the helper process's pid, and the expected reply is that process's name,
  // not a window title.
  const Window window = x.create_window(process.pid());
  x.set_active_window(window);
  EXPECT_EQ(call("get_foreground_app_name"), json("kelvo-cmd-app"));
  x.clear_active_window();
  // Having no active window is a normal state, answered with null instead of an error.
  EXPECT_EQ(call("get_foreground_app_name"), json(nullptr));
  x.destroy_window(window);
}

// The tray belongs to the GTK application; here a recording function stands
// in for it, since the dispatcher only passes the text on.
TEST_F(Services, TrayTooltipPassesTextAndErrorsThrough) {
  EXPECT_EQ(call("set_tray_tooltip", {{"tooltip", "In"}}), json(nullptr)) << "no tray yet is a success";

  std::vector<std::string> texts;
  // The recorder holds texts by reference, so it must not be called after this test ends. It shows
  // that spaces, the non-ASCII dot and an empty text arrive as they were sent.
  services.set_tray_tooltip = [&](const std::string& text) -> std::expected<void, std::string> {
    texts.push_back(text);
    return {};
  };
  EXPECT_EQ(call("set_tray_tooltip", {{"tooltip", " Out · 1 queued "}}), json(nullptr));
  EXPECT_EQ(call("set_tray_tooltip", {{"tooltip", ""}}), json(nullptr));
  EXPECT_EQ(texts, (std::vector<std::string>{" Out · 1 queued ", ""}));

  services.set_tray_tooltip = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("tray icon is gone"));
  };
  EXPECT_EQ(call("set_tray_tooltip", {{"tooltip", "x"}}).error(), "tray icon is gone");
}

TEST(UnwiredServices, AreAnErrorReplyNotACrash) {
  kelvo::CommandServices none;
  for (const char* name : {"outbox_count", "outbox_list_pending", "keychain_get", "get_system_idle_seconds"}) {
    // Two levels are checked: the outer optional says the name is known, the inner reply holds the
    // error. The account is supplied so that keychain_get cannot fail for want of an argument.
    auto reply = kelvo::dispatch_command(none, "main", name, {{"account", "a"}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value()) << name;
  }
  // The platform name needs no service, and a command without arguments accepts null in their
  // place.
  EXPECT_EQ(*kelvo::dispatch_command(none, "main", "get_platform", nullptr), json("linux"));
}

}  // namespace
