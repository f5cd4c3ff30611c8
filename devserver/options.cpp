/*
 * Turns the command line into Options, starting from the defaults in the struct. Each flag except
 * help takes the next argument as its value, and the first error ends parsing with a text for the
 * user. Required options are checked after the loop, so flags may come in any order. A repeated
 * single-value flag keeps its last value, while origins and hosts accumulate.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace kelvo::devserver {

const char* const usage_text =
    "usage: kelvo-devserver --port PORT --db PATH [--anon-key KEY]\n"
    "                       [--allow-origin ORIGIN ...] [--access-token-ttl SECONDS]\n"
    "                       [--refresh-reuse-grace SECONDS] [--answer-host HOST:PORT ...]\n";

namespace {
std::expected<std::int64_t, std::string> number(std::string_view flag, std::string_view text,
                                                std::int64_t min, std::int64_t max) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character that does not fit, so p must have reached the end:
  // "80x" is refused, as is a number too large for 64 bits.
  if (ec != std::errc() || p != text.data() + text.size() || v < min || v > max)
    return std::unexpected(std::string(flag) + ": not a number in range: " + std::string(text));
  return v;
}
}  // namespace

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options o;
  bool origins_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      // Returns at once, so help works without --port and --db; an error in an earlier argument
      // still comes first.
      o.help = true;
      return o;
    }
    if (i + 1 >= argc) return std::unexpected(std::string(flag) + ": missing value");
    std::string_view value = argv[++i];
    if (flag == "--port") {
      auto v = number(flag, value, 0, 65535);
      if (!v) return std::unexpected(v.error());
      o.port = static_cast<int>(*v);
    } else if (flag == "--db") {
      o.db_path = value;
    } else if (flag == "--anon-key") {
      o.anon_key = value;
    } else if (flag == "--allow-origin") {
      // The first --allow-origin drops the built-in default and later ones append, so two flags
      // give exactly two origins.
      if (!origins_given) o.allowed_origins.clear();
      origins_given = true;
      o.allowed_origins.emplace_back(value);
    } else if (flag == "--access-token-ttl") {
      auto v = number(flag, value, 0, 31'536'000);
      if (!v) return std::unexpected(v.error());
      o.access_token_ttl = *v;
    } else if (flag == "--answer-host") {
      if (value.empty()) return std::unexpected("--answer-host must not be empty");
      o.answered_hosts.emplace_back(value);
    } else if (flag == "--refresh-reuse-grace") {
      auto v = number(flag, value, 0, 86'400);
      if (!v) return std::unexpected(v.error());
      o.refresh_reuse_grace = *v;
    } else {
      return std::unexpected("unknown option: " + std::string(flag));
    }
  }
  // The default of -1 marks a port that was never given; 0 passes, since it asks for a free port.
  if (o.port < 0) return std::unexpected("--port is required");
  if (o.db_path.empty()) return std::unexpected("--db is required");
  if (o.anon_key.empty()) return std::unexpected("--anon-key must not be empty");
  return o;
}

}  // namespace kelvo::devserver
