#include "shell/bridge_protocol.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace kelvo::platform {
namespace {

// Compares without an early exit, so timing tells nothing about the key.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string draw_bridge_key() {
  std::array<unsigned char, 32> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) throw std::runtime_error("the OS random source failed");
    filled += static_cast<size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view json_text, std::string_view key) {
  const auto message = nlohmann::json::parse(json_text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected("refused: malformed bridge message");
  const auto k = message.find("key");
  if (key.empty() || k == message.end() || !k->is_string() || !same_key(k->get_ref<const std::string&>(), key))
    return std::unexpected("refused: the call does not carry this launch's bridge key");
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected("refused: the call names no command");
  BridgeCall call{cmd->get<std::string>(), nlohmann::json::object()};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("invalid args for command " + call.cmd + ": expected an object");
    call.args = *args;
  }
  return call;
}

nlohmann::json bridge_reply_value(nlohmann::json value) {
  return {{"ok", true}, {"value", std::move(value)}};
}

nlohmann::json bridge_reply_error(std::string text) {
  return {{"ok", false}, {"error", std::move(text)}};
}

std::string bridge_client_script(std::string_view key, std::string_view window_label,
                                 std::string_view handler_name) {
  const nlohmann::json k = std::string(key), label = std::string(window_label), handler = std::string(handler_name);
  std::string s = R"JS((() => {
  const key = @KEY@;
  const post = window.webkit.messageHandlers[@HANDLER@].postMessage.bind(window.webkit.messageHandlers[@HANDLER@]);
  const listeners = new Map();
  let nextId = 1;
  // Resolves with the command's value; rejects with the error text itself.
  const invoke = (cmd, args) => post({ key, cmd, args: args ?? {} }).catch((e) => {
    throw (e && typeof e.message === 'string') ? e.message : String(e);
  });
  const listen = (event, handler) => {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => { listeners.get(event)?.delete(id); };
  };
  const deliver = (event, payload) => {
    for (const handler of [...(listeners.get(event)?.values() ?? [])]) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__kelvo', {
    value: Object.freeze({ label: @LABEL@, invoke, listen, deliver }),
    writable: false, configurable: false, enumerable: false,
  });
  // Links that leave the app open in the system's browser.
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!a) return;
    const url = new URL(a.href, location.href);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (a.target === '_blank' || e.ctrlKey || e.shiftKey) {
      e.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
    }
  });
})();)JS";
  auto replace_all = [&s](std::string_view what, const std::string& with) {
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
      s.replace(pos, what.size(), with);
  };
  replace_all("@KEY@", k.dump());
  replace_all("@LABEL@", label.dump());
  replace_all("@HANDLER@", handler.dump());
  return s;
}

}  // namespace kelvo::platform
