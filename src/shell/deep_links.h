// Which of the addresses handed to the agent (at launch or later, by the
// desktop or any local process) are its own links and may reach the page.
#pragma once

#include <string>
#include <vector>

namespace kelvo::platform {

// The URLs whose scheme is one of `schemes` (compared ignoring case, as URL
// schemes are), in their order; every other address is dropped.
std::vector<std::string> own_deep_links(const std::vector<std::string>& schemes, std::vector<std::string> urls);

}  // namespace kelvo::platform
