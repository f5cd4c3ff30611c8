// Bridge messages: nothing without this launch's key, and replies in one shape.
#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>

namespace kelvo::platform {
namespace {

TEST(BridgeKey, IsLongRandomHex) {
  const auto a = draw_bridge_key(), b = draw_bridge_key();
  // Each hex digit carries 4 bits, so 64 digits make up the whole key.
  EXPECT_EQ(a.size(), 64u);  // 256 bits
  // Two equal draws of this length are too unlikely to happen by chance, so equality would mean
  // the key is not drawn afresh.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(BridgeMessage, RefusesCallsWithoutTheLaunchKey) {
  // The cases include a key cut short (k3) and one with a letter too many (k3yy): only the whole
  // key matches, not a common beginning. A key of another type, such as 42, gets the same answer
  // as a missing one.
  const std::string key = "k3y";
  struct Case {
    const char* message;
    const char* error;
  } refused[] = {
      {R"({"cmd":"get_platform","args":{}})", "refused: the call does not carry this launch's bridge key"},
      {R"({"key":"old-launch","cmd":"get_platform"})", "refused: the call does not carry this launch's bridge key"},
      {R"({"key":"k3","cmd":"get_platform"})", "refused: the call does not carry this launch's bridge key"},
      {R"({"key":"k3yy","cmd":"get_platform"})", "refused: the call does not carry this launch's bridge key"},
      {R"({"key":42,"cmd":"get_platform"})", "refused: the call does not carry this launch's bridge key"},
      {R"(["k3y","get_platform"])", "refused: malformed bridge message"},
      {"not json", "refused: malformed bridge message"},
      {R"({"key":"k3y"})", "refused: the call names no command"},
      {R"({"key":"k3y","cmd":"x","args":[1]})", "invalid args for command x: expected an object"},
  };
  for (const auto& c : refused) {
    const auto call = parse_bridge_message(c.message, key);
    ASSERT_FALSE(call) << c.message;
    EXPECT_EQ(call.error(), c.error) << c.message;
  }
  EXPECT_FALSE(parse_bridge_message(R"({"key":"","cmd":"x"})", ""));  // an empty key never matches
}

TEST(BridgeMessage, AcceptsKeyedCallsAndDefaultsArgs) {
  auto call = parse_bridge_message(R"({"key":"k3y","cmd":"outbox_count"})", "k3y");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->cmd, "outbox_count");
  // Missing args become an empty object, while args of another type are refused, so a handler can
  // look names up without first checking what it was given.
  EXPECT_EQ(call->args, nlohmann::json::object());
  call = parse_bridge_message(R"({"key":"k3y","cmd":"outbox_remove","args":{"id":3}})", "k3y");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args["id"], 3);
}

TEST(BridgeReply, CarriesValuesAndPlainStringErrors) {
  EXPECT_EQ(bridge_reply_value(nullptr).dump(), R"({"ok":true,"value":null})");
  // "error" comes before "ok" because the JSON library sorts an object's keys by name when it
  // writes them; the order has no other meaning.
  EXPECT_EQ(bridge_reply_error("Command x not found").dump(), R"({"error":"Command x not found","ok":false})");
}

TEST(BridgeClientScript, EmbedsValuesAsJsonLiterals) {
  // The key contains a quote on purpose. Written as a JSON literal it comes out escaped, so it
  // cannot end the script's string early.
  const auto script = bridge_client_script("ab\"c", "mini-timer", "kelvo");
  EXPECT_NE(script.find(R"(const key = "ab\"c";)"), std::string::npos);
  EXPECT_NE(script.find(R"(label: "mini-timer")"), std::string::npos);
  // A placeholder left in the text would mean the key had not been filled in at each place that
  // asks for it.
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
}

}  // namespace
}  // namespace kelvo::platform
