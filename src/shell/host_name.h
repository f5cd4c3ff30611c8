// The computer's name as people know it, for naming the device at
// registration: the pretty host name where the system keeps one, else the
// host name.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::platform {

// PRETTY_HOSTNAME of a machine-info text (KEY=VALUE lines, values optionally
// shell-quoted); empty when absent or blank.
std::string pretty_host_name(std::string_view machine_info);

// The pretty name from the machine-info file (the one the host-name service
// serves), else the kernel's host name; empty only when neither is known.
std::string computer_name(const std::string& machine_info_path = "/etc/machine-info");

}  // namespace kelvo::platform
