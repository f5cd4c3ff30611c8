// The bridge message parser: any text, against the launch key "k".
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "shell/bridge_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = kelvo::platform::parse_bridge_message(text, "k");
  if (call) {
    FUZZ_CHECK(call->args.is_object(), "accepted call has object arguments");
    // Only a message whose "key" member is this launch's key can be accepted.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(doc.is_object() && doc.contains("key") && doc["key"] == "k", "accepted without the key");
    kelvo::platform::bridge_reply_value(call->args).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    FUZZ_CHECK(!call.error().empty(), "refusal carries a text");
    kelvo::platform::bridge_reply_error(call.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
