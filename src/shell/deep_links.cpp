#include "shell/deep_links.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kelvo::platform {
namespace {

bool has_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return std::ranges::equal(url.substr(0, scheme.size()), scheme, [](unsigned char a, unsigned char b) {
    return std::tolower(a) == std::tolower(b);
  });
}

}  // namespace

std::vector<std::string> own_deep_links(const std::vector<std::string>& schemes, std::vector<std::string> urls) {
  std::erase_if(urls, [&](const std::string& url) {
    return std::ranges::none_of(schemes, [&](const std::string& scheme) { return has_scheme(url, scheme); });
  });
  return urls;
}

}  // namespace kelvo::platform
