// Everything the shell knows about itself, fixed at build time: identity, the
// main window's definition, service settings, icon, interface files, the
// permission table and the application's actions. Built once at start-up;
// nothing is read from disk.
#pragma once

#include "platform/application.h"
#include "shell/app_actions.h"
#include "shell/asset_table.h"
#include "shell/permissions.h"

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kelvo::platform {

struct AppContext {
  std::string product_name;  // "Kelvo Time"
  std::string executable_name;
  std::string version;
  std::string description;
  std::string identifier;  // build setting
  std::string author;      // build setting
  std::vector<WindowOptions> windows;  // windows created at start-up
  std::vector<std::string> deep_link_schemes;
  std::string update_endpoint;  // build setting
  std::string update_pubkey;    // build setting
  std::span<const std::uint8_t> default_icon_rgba;  // 32 × 32 RGBA, 4096 bytes; empty when the build has none
  std::span<const EmbeddedAsset> assets;
  PermissionTable permissions;
  AppActions actions;
};

std::expected<AppContext, std::string> build_context();

}  // namespace kelvo::platform
