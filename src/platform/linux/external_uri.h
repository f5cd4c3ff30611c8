// What the opener hands to the desktop's default application: the URL parsed,
// refused when it carries whitespace or control characters (a handler may
// split it into several arguments or lines), and, for mail, without the
// attachment fields a mail client would act on.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelvo::platform::linux_backend {

// The re-serialised URL, or why it is refused.
std::expected<std::string, std::string> external_uri(std::string_view url);

}  // namespace kelvo::platform::linux_backend
