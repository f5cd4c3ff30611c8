#include "shell/context.h"

#include <nlohmann/json.hpp>

#include "shell/window_definition.h"

namespace kelvo::config {
extern const std::span<const unsigned char> app_json;
extern const std::span<const unsigned char> permissions_json;
extern const std::span<const unsigned char> actions_json;
extern const std::span<const unsigned char> icon_rgba;
}  // namespace kelvo::config

namespace kelvo::platform {
namespace {

nlohmann::json parse(std::span<const unsigned char> bytes) {
  return nlohmann::json::parse(bytes.begin(), bytes.end());
}

}  // namespace

std::expected<AppContext, std::string> build_context() {
  try {
    const auto app = parse(config::app_json);
    auto permissions = PermissionTable::from_json(parse(config::permissions_json));
    if (!permissions) return std::unexpected(permissions.error());
    auto actions = AppActions::from_json(parse(config::actions_json));
    if (!actions) return std::unexpected(actions.error());
    AppContext ctx;
    ctx.permissions = std::move(*permissions);
    ctx.actions = std::move(*actions);
    ctx.product_name = app.at("productName");
    ctx.executable_name = app.at("mainBinaryName");
    ctx.version = KELVO_VERSION;  // the build's version (a release or test build may set its own)
    ctx.description = app.at("description");
    ctx.identifier = KELVO_APP_ID;
    ctx.author = KELVO_AUTHOR;
    for (const auto& w : app.at("windows")) {
      if (!w.value("create", true)) continue;
      auto window = window_options_from(w);
      if (!window) return std::unexpected("invalid embedded configuration: " + window.error());
      ctx.windows.push_back(std::move(*window));
    }
    ctx.deep_link_schemes = app.at("plugins").at("deep-link").at("desktop").at("schemes");
    ctx.update_endpoint = KELVO_UPDATE_ENDPOINT;
    ctx.update_pubkey = KELVO_UPDATE_PUBKEY;
    ctx.default_icon_rgba = std::span(reinterpret_cast<const std::uint8_t*>(config::icon_rgba.data()),
                                      config::icon_rgba.size());
    ctx.assets = embedded_assets();
    return ctx;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("invalid embedded configuration: ") + e.what());
  }
}

}  // namespace kelvo::platform
