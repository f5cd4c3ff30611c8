// The interface files built into the executable, Brotli-compressed, and the
// lookup that serves them by request path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::platform {

struct EmbeddedAsset {
  const char* path;           // key: absolute path from the site root, e.g. "/index.html"
  const char* mime;           // content type derived from the name at build time
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;  // size after decompression
};

// The generated table of this build.
const std::span<const EmbeddedAsset> embedded_assets();

struct Asset {
  std::string bytes;  // decompressed
  std::string mime;
};

// Drops one trailing "/", percent-decodes, then tries the path, path + ".html",
// path + "/index.html" and finally "/index.html"; only a table without
// "/index.html" (or a corrupt entry) yields nothing.
std::optional<Asset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

// "%41" → "A"; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace kelvo::platform
