// The wire format of the command bridge. A page posts
//   {"key": KEY, "cmd": NAME, "args": {...}}
// and gets back {"ok": true, "value": V} or {"ok": false, "error": "text"};
// the page's bridge client turns the latter into a rejected promise carrying
// the plain string.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "platform/command_reply.h"

namespace kelvo::platform {

struct BridgeCall {
  std::string cmd;
  nlohmann::json args;  // always an object
};

// At least 128 bits from the OS random source, hex-encoded.
std::string draw_bridge_key();

// Refuses, before looking at anything else, a message without the launch key.
std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view json_text, std::string_view key);

// A command's outcome as the bridge passes it to the window: {ok, value} or
// {ok: false, error}. The window resolves the page's promise with the value or
// rejects it with the error text.
nlohmann::json bridge_reply_value(nlohmann::json value);
nlohmann::json bridge_reply_error(std::string text);

// The script injected at document start into own pages: holds the key in a
// closure and exposes window.__kelvo (invoke, listen, label).
std::string bridge_client_script(std::string_view key, std::string_view window_label,
                                 std::string_view handler_name);

}  // namespace kelvo::platform
