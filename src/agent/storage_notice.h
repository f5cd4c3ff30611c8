// What the person hears when the outbox could not be opened at start: the
// window comes forward with the reason, or, started at login with no window,
// a desktop notification says it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/application.h"

namespace kelvo {

// get_storage_notice's answer for an outbox that could not be opened:
// {"outbox": "unavailable", "reason": "disk_full" | "not_writable"}.
nlohmann::json outbox_unavailable_notice(const std::string& error);

void tell_outbox_unavailable(platform::Application& app, const nlohmann::json& notice);

}  // namespace kelvo
