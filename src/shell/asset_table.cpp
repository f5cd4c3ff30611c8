#include "shell/asset_table.h"

#include <brotli/decode.h>

namespace kelvo::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view key) {
  for (const auto& asset : table)
    if (key == asset.path) return &asset;
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.raw_size) return std::nullopt;
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<Asset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "index.html";
  else if (path.starts_with('/')) path.erase(0, 1);

  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (const auto* asset = find(table, "/" + candidate)) {
      auto bytes = decompress(*asset);
      if (!bytes) return std::nullopt;
      return Asset{std::move(*bytes), asset->mime};
    }
  }
  return std::nullopt;
}

}  // namespace kelvo::platform
