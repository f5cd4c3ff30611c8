// The self-updater as the bridge's "plugin:updater|…" operations see it.
#pragma once

#include "platform/proxy_credentials.h"
#include "shell/framework_ops.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

// The per-user installation this executable runs from (INSTALL_DIR/bin/kelvo-time),
// or nothing for a copy that is not installed that way (a build tree).
std::optional<std::filesystem::path> installation_dir();

// Puts back an installation left half-swapped by an interrupted update.
void recover_installation();
// Called once the agent is up: the kept previous installation is no longer needed.
void confirm_installation_started();

// installed runs after each installed update (off the loop), with the new executable.
std::shared_ptr<platform::UpdaterPort> make_updater_port(
    const std::string& current_version, std::function<void(const std::filesystem::path& executable)> installed = {},
    platform::ProxyCredentialsFor proxy_sign_in = {});

}  // namespace kelvo
