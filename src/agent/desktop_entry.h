// The parts of the freedesktop desktop-entry format the autostart entry
// needs: one program path written into an Exec line, the values of the
// [Desktop Entry] group, and the program an Exec line starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::desktop_entry {

// A string value as written in the file: \ → \\, and line breaks and tabs as
// their escapes.
std::string escape_string(std::string_view value);

// One Exec argument as written in the file: as it is where it holds no
// reserved character (some openers keep quotes), else in double quotes with
// \ " ` $ escaped; then escaped as a string value, and every % doubled.
std::string exec_argument(std::string_view argument);

// The value of KEY in the [Desktop Entry] group, string escapes undone;
// nullopt when the group or the key is absent.
std::optional<std::string> value(std::string_view text, std::string_view key);

// The first argument of an Exec value (string escapes already undone);
// nullopt for an empty value or an unterminated quote.
std::optional<std::string> exec_program(std::string_view exec);

// TEXT with KEY in the [Desktop Entry] group set to RAW (already escaped):
// its line replaced, or a line added at the end of the group.
std::string with_value(std::string_view text, std::string_view key, std::string_view raw);

}  // namespace kelvo::desktop_entry
