// How every command takes its arguments: exact keys, exact JSON types, the
// first bad argument from the left reported, and nothing run on a bad call.
#include "services_fixture.h"

namespace {

using nlohmann::json;

// Each case is one call that must be refused. The name field becomes the test's suffix, so it has
// to be unique and made of letters, digits or underscores.
struct BadArgsCase {
  std::string name, command;
  json args;
  std::string argument;         // the argument the error must name
  bool missing;                 // missing-key reason (exact) or a type reason
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failing case is printed as raw bytes instead of its name.
void PrintTo(const BadArgsCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes in through WithParamInterface because Services already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class ArgumentRules : public Services, public testing::WithParamInterface<BadArgsCase> {
 protected:
  // The three rows give outbox_remove and outbox_increment_attempts something to change, so a call
  // that ran in spite of its bad argument can show up as a difference in rows(). A failed ASSERT
  // here also keeps the test body from running.
  void SetUp() override {
    for (const char* key : {"k1", "k2", "k3"}) {
      ASSERT_TRUE(call("outbox_enqueue", {{"kind", "attendance"}, {"payload", "{}"}, {"idempotencyKey", key}}));
    }
  }
};

TEST_P(ArgumentRules, FirstBadArgumentIsReportedAndNothingRuns) {
  const auto& c = GetParam();
  const json before = rows();
  auto reply = call(c.command, c.args);
  // The text after << is only evaluated when the assertion fails, which is just when reply holds a
  // value to dump.
  ASSERT_FALSE(reply.has_value()) << reply->dump();

  // For GetNoAccount this gives "invalid args `account` for command `keychain_get`: ", and the
  // reason follows it.
  const std::string prefix = "invalid args `" + c.argument + "` for command `" + c.command + "`: ";
  if (c.missing) {
    // A missing key has one fixed wording, compared whole. GetNoAccount must end in "command
    // keychain_get missing required key account".
    EXPECT_EQ(reply.error(), prefix + "command " + c.command + " missing required key " + c.argument);
  } else {
    // The wording of a type error is left open. Only the prefix is fixed, and the word "missing"
    // must not appear, so that a key present with a wrong value, null included, is not reported as
    // absent.
    EXPECT_TRUE(reply.error().starts_with(prefix)) << reply.error();
    EXPECT_EQ(reply.error().find("missing"), std::string::npos) << reply.error();
  }
  EXPECT_EQ(rows(), before);
  // A new fixture directory holds neither file, so either one appearing means set_start_at_login
  // acted on a value such as 1 or "true" instead of refusing it.
  EXPECT_FALSE(std::filesystem::exists(start_at_login->files().entry));
  EXPECT_FALSE(std::filesystem::exists(start_at_login->files().decided));
}

// This is 2^63, one more than a signed 64-bit integer can hold. The parser keeps it as an unsigned
// integer, so a check for "is an integer" alone would let it through and the conversion would
// change its value.
const json kUnsignedAboveI64 = json::parse("9223372036854775808");

// Some cases carry two faults to pin the order: SetAccountBeforeBadSecret lacks account and has a
// numeric secret, and account must be named. Arguments that are not an object at all (ArgsArray,
// ArgsNull, ArgsString) count as having no keys, so the first argument is reported missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRules,
    testing::Values(
        BadArgsCase{"GetNoAccount", "keychain_get", json::object(), "account", true},
        BadArgsCase{"KeyCaseMatters", "keychain_get", {{"Account", "refresh_token"}}, "account", true},
        BadArgsCase{"AccountNumber", "keychain_get", {{"account", 5}}, "account", false},
        BadArgsCase{"AccountNull", "keychain_delete", {{"account", nullptr}}, "account", false},
        BadArgsCase{"SetBothMissing", "keychain_set", json::object(), "account", true},
        BadArgsCase{"SetAccountBeforeBadSecret", "keychain_set", {{"secret", 1}}, "account", true},
        BadArgsCase{"SetSecretMissing", "keychain_set", {{"account", "a"}}, "secret", true},
        BadArgsCase{"SetSecretArray", "keychain_set", {{"account", "a"}, {"secret", json::array()}}, "secret", false},
        BadArgsCase{"SnakeCaseKey", "outbox_enqueue",
                    {{"kind", "k"}, {"payload", "p"}, {"idempotency_key", "new"}}, "idempotencyKey", true},
        BadArgsCase{"KindNull", "outbox_enqueue", {{"kind", nullptr}, {"payload", 1}}, "kind", false},
        BadArgsCase{"PayloadObject", "outbox_enqueue",
                    {{"kind", "k"}, {"payload", {{"a", 1}}}, {"idempotencyKey", "new"}}, "payload", false},
        BadArgsCase{"IdFraction", "outbox_remove", {{"id", 2.5}}, "id", false},
        BadArgsCase{"IdWholeFloat", "outbox_remove", {{"id", 2.0}}, "id", false},
        BadArgsCase{"IdString", "outbox_remove", {{"id", "2"}}, "id", false},
        BadArgsCase{"IdNull", "outbox_increment_attempts", {{"id", nullptr}}, "id", false},
        BadArgsCase{"IdBool", "outbox_increment_attempts", {{"id", true}}, "id", false},
        BadArgsCase{"IdAboveI64", "outbox_remove", {{"id", kUnsignedAboveI64}}, "id", false},
        BadArgsCase{"IdMissing", "outbox_increment_attempts", {{"ID", 1}}, "id", true},
        BadArgsCase{"ArgsArray", "outbox_remove", json::array({2}), "id", true},
        BadArgsCase{"ArgsNull", "keychain_get", nullptr, "account", true},
        BadArgsCase{"ArgsString", "set_tray_tooltip", "tooltip", "tooltip", true},
        BadArgsCase{"TooltipNumber", "set_tray_tooltip", {{"tooltip", 3}}, "tooltip", false},
        BadArgsCase{"EnabledMissing", "set_start_at_login", json::object(), "enabled", true},
        BadArgsCase{"EnabledText", "set_start_at_login", {{"enabled", "true"}}, "enabled", false},
        BadArgsCase{"EnabledNumber", "set_start_at_login", {{"enabled", 1}}, "enabled", false},
        BadArgsCase{"EntryMissing", "sent_log_add", json::object(), "entry", true},
        BadArgsCase{"EntryObject", "sent_log_add", {{"entry", {{"kind", "activity"}}}}, "entry", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Services, IntegersAcrossTheSigned64BitRangeAreAccepted) {
  // The largest value appears twice on purpose: json(max) is stored as signed, while the parsed
  // text is stored as unsigned. Both forms have to be accepted.
  for (const json& id : {json(std::numeric_limits<std::int64_t>::max()), json(std::numeric_limits<std::int64_t>::min()),
                         json::parse("9223372036854775807"), json(0), json(-1)}) {
    // The outbox is empty here, so no id matches a row; that is still a success with a null reply.
    EXPECT_EQ(call("outbox_remove", {{"id", id}}), json(nullptr)) << id;
    EXPECT_EQ(call("outbox_increment_attempts", {{"id", id}}), json(nullptr)) << id;
  }
}

TEST_F(Services, StringsAreTakenUntrimmedAndUnknownKeysIgnored) {
  const std::string long_payload(100000, 'x');
  // The snake_case key sits beside the real one to show that it neither replaces it nor causes an
  // error. The spaces, tab and newline must come back unchanged.
  auto id = call("outbox_enqueue", {{"kind", " k "},
                                    {"payload", ""},
                                    {"idempotencyKey", "\tkey\n"},
                                    {"idempotency_key", "ignored"},
                                    {"extra", {1, 2}}});
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_TRUE(call("outbox_enqueue", {{"kind", ""}, {"payload", long_payload}, {"idempotencyKey", ""}}));
  // The second row is expected to have the id right after the first. Inside the raw string \t and
  // \n are JSON escapes, which parsing turns into the same tab and newline that were sent.
  EXPECT_EQ(rows(), json::parse(R"([{"id":)" + id->dump() +
                                R"(,"kind":" k ","payload":"","idempotency_key":"\tkey\n","attempts":0},)"
                                R"({"id":)" + std::to_string(id->get<std::int64_t>() + 1) +
                                R"(,"kind":"","payload":")" + long_payload + R"(","idempotency_key":"","attempts":0}])"));
}

TEST_F(Services, OnlyTheTwentyOneExactNamesAreRecognised) {
  // These go straight to dispatch_command because call() records a failure for a name that is not
  // recognised. An unknown name gives an empty optional, not an error reply.
  for (const char* name : {"Keychain_get", "KEYCHAIN_GET", "keychain_get ", "keychain", "outbox_count2", "",
                           "getPlatform", "plugin:event|listen", "show_main_window"}) {
    EXPECT_FALSE(kelvo::dispatch_command(services, "main", name, json::object()).has_value()) << name;
  }
  for (const char* name : {"keychain_get", "keychain_set", "keychain_delete", "outbox_enqueue", "outbox_list_pending",
                           "outbox_remove", "outbox_count", "outbox_increment_attempts", "sent_log_add",
                           "sent_log_list", "sent_log_clear", "get_platform", "get_system_idle_seconds",
                           "get_foreground_app_name", "set_tray_tooltip", "get_start_at_login",
                           "set_start_at_login", "start_at_login_by_default", "can_keep_windows_on_top",
                           "get_test_settings", "get_storage_notice"}) {
    // Only recognition is checked. Many of these commands lack their arguments here, so the reply
    // inside the optional may well be an error.
    EXPECT_TRUE(kelvo::dispatch_command(services, "main", name, json::object()).has_value()) << name;
  }
}

// The connection check waits on the network: it never runs on the caller's
// loop, only as work handed back for a worker thread.
TEST_F(Services, CheckConnectionIsHandedOutAsWorkOffTheLoop) {
  EXPECT_FALSE(kelvo::dispatch_command(services, "main", "check_connection", json::object()).has_value());
  // A command that is answered directly, such as outbox_count, gives no work either, so a caller
  // can try background_command first and fall back to dispatch_command.
  for (const char* name : {"Check_connection", "check_connection ", "outbox_count", ""})
    EXPECT_FALSE(kelvo::background_command(services, "main", name, json::object()).has_value()) << name;
  auto work = kelvo::background_command(services, "main", "check_connection", json::object());
  ASSERT_TRUE(work.has_value());
  // Work is handed out even when no check is wired up; the error only comes from running it.
  EXPECT_EQ((*work)().error(), "the connection check is not available");
  services.check_connection = [] { return json{{"step", "ok"}, {"host", "api.test"}}; };
  work = kelvo::background_command(services, "main", "check_connection", json::object());
  ASSERT_TRUE(work.has_value());
  EXPECT_EQ((*work)(), json({{"step", "ok"}, {"host", "api.test"}}));
}

// An unlock prompt may wait minutes for the person: the keychain commands are
// handed out as work too, and the work answers as the direct call would.
TEST_F(Services, KeychainCommandsAreHandedOutAsWorkOffTheLoop) {
  for (const char* name : {"keychain_get", "keychain_set", "keychain_delete"}) {
    // One set of arguments serves all three commands, since get and delete ignore the extra
    // secret. The empty account is one the credential store refuses for a get.
    const json args{{"account", ""}, {"secret", "s"}};
    auto work = kelvo::background_command(services, "main", name, args);
    ASSERT_TRUE(work.has_value()) << name;
    // Comparing whole replies covers errors as well as values, so both routes must agree on the
    // error text too.
    EXPECT_EQ((*work)(), *kelvo::dispatch_command(services, "main", name, args)) << name;
  }
}

}  // namespace
