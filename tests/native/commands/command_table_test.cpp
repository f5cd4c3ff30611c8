// The declared command table against the handlers and the real services:
// every row has a handler and every handler a row, each command answers a
// call made from its declaration in one of its declared kinds, and a window
// the declaration does not name is refused before anything runs.
#include "agent/command_table.h"
#include "services_fixture.h"

namespace {

using nlohmann::json;

// Arguments of the declared types; the values are ones every command accepts.
json arguments_for(const kelvo::platform::CallSpec& spec) {
  json args = json::object();
  for (const auto& arg : spec.args) {
    switch (arg.type) {
      case kelvo::platform::ArgType::string: args[arg.name] = "kelvo-table-test"; break;
      case kelvo::platform::ArgType::boolean: args[arg.name] = false; break;
      case kelvo::platform::ArgType::integer: args[arg.name] = 1; break;
      default: break;  // flags are optional
    }
  }
  return args;
}

TEST(CommandTable, IsReadAndAgreesWithTheHandlers) {
  EXPECT_EQ(kelvo::command_table_problems(), std::vector<std::string>{});
  EXPECT_EQ(kelvo::declared_commands().size(), 22u);
}

TEST_F(Services, EveryDeclaredCommandAnswersInItsDeclaredKinds) {
  services.check_connection = [] { return json{{"step", "ok"}, {"host", "api.test"}, {"proxy", ""}, {"detail", ""}}; };
  for (const auto& spec : kelvo::declared_commands()) {
    for (const auto& window : spec.windows) {
      const json args = arguments_for(spec);
      kelvo::CommandReply reply = std::unexpected(std::string("no reply"));
      if (auto work = kelvo::background_command(services, window, spec.name, args)) {
        reply = (*work)();
      } else if (auto direct = kelvo::dispatch_command(services, window, spec.name, args)) {
        reply = std::move(*direct);
      }
      ASSERT_TRUE(reply.has_value()) << spec.name << " from " << window << ": " << reply.error();
      EXPECT_TRUE(kelvo::platform::reply_fits(spec, *reply)) << spec.name << " answered " << reply->dump();
    }
  }
  ASSERT_TRUE(call("keychain_delete", {{"account", "kelvo-table-test"}}));
}

TEST_F(Services, AWindowTheDeclarationDoesNotNameIsRefusedBeforeAnythingRuns) {
  const json before = rows();
  const json enqueue{{"kind", "k"}, {"payload", "{}"}, {"idempotencyKey", "from-elsewhere"}};
  for (const char* window : {"other", "", "Main", "mini_timer"}) {
    auto reply = kelvo::dispatch_command(services, window, "outbox_enqueue", enqueue);
    ASSERT_TRUE(reply.has_value()) << window;
    ASSERT_FALSE(reply->has_value()) << window;
    EXPECT_EQ(reply->error(), std::string("Command outbox_enqueue not allowed in window \"") + window + "\"");
    // Refused ahead of the arguments: a bad call says the same.
    EXPECT_EQ(kelvo::dispatch_command(services, window, "outbox_enqueue", json::object())->error(), reply->error());
    auto work = kelvo::background_command(services, window, "keychain_set", {{"account", "a"}, {"secret", "s"}});
    ASSERT_TRUE(work.has_value());
    EXPECT_EQ((*work)().error(), std::string("Command keychain_set not allowed in window \"") + window + "\"");
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(kelvo::dispatch_command(services, "mini-timer", "outbox_count", json::object())->value(), json(0));
}

// The service a command needs is checked before its arguments, as the page has
// always been told: an unavailable outbox says so whatever the call carried.
TEST(UnwiredServices, AreReportedBeforeTheArguments) {
  kelvo::CommandServices none;
  for (const auto& [name, what] : std::vector<std::pair<std::string, std::string>>{
           {"outbox_enqueue", "the outbox"},
           {"outbox_remove", "the outbox"},
           {"sent_log_add", "the sent log"},
           {"keychain_set", "the credential store"},
           {"set_start_at_login", "start at login"}}) {
    auto reply = kelvo::dispatch_command(none, "main", name, {{"id", "not a number"}, {"enabled", 1}});
    ASSERT_TRUE(reply.has_value()) << name;
    EXPECT_EQ(reply->error(), what + " is not available") << name;
  }
  // A tooltip has no service to wait for: its argument is checked first.
  EXPECT_EQ(kelvo::dispatch_command(none, "main", "set_tray_tooltip", json::object())->error(),
            "invalid args `tooltip` for command `set_tray_tooltip`: command set_tray_tooltip missing required key "
            "tooltip");
}

}  // namespace
