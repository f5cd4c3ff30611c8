// The asset lookup: any request path against a small table compressed here
// with Brotli, including one corrupt entry. Whatever is served is one of
// the table's own files, decompressed whole.
#include <brotli/encode.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "shell/asset_table.h"

namespace {

// Builds a small Brotli-compressed table once at start-up, then looks up each fuzz input in it as
// a request path. The initializer compresses the source texts into g_streams and points the
// entries of g_table at those bytes, so both globals must stay unchanged while inputs run. An
// answer must equal one of the sources, and a missing answer is accepted only for a path that
// mentions the corrupt entry.
struct Source {
  const char* path;
  const char* mime;
  std::string_view text;
};

constexpr std::array kSources = {
    Source{"/index.html", "text/html", "<!doctype html><div id=app></div>"},
    Source{"/assets/app.js", "text/javascript", "console.log('kelvo')"},
    Source{"/help/index.html", "text/html", "<p>help</p>"},
    Source{"/about.html", "text/html", "<p>about</p>"},
    Source{"/a b%.txt", "text/plain", "spaces and percent"},
};
std::vector<std::string> g_streams;
std::vector<kelvo::platform::EmbeddedAsset> g_table;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const auto& source : kSources) {
    std::string out(BrotliEncoderMaxCompressedSize(source.text.size()), '\0');
    // In: the buffer's capacity; out: the compressed length, to which the buffer is then cut.
    std::size_t size = out.size();
    FUZZ_CHECK(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                     source.text.size(), reinterpret_cast<const std::uint8_t*>(source.text.data()),
                                     &size, reinterpret_cast<std::uint8_t*>(out.data())),
               "brotli compresses");
    out.resize(size);
    g_streams.push_back(out);
  }
  g_streams.push_back("not brotli at all");
  // Starts only once g_streams is complete: the table keeps raw pointers, and a later push_back
  // could move the strings and their bytes.
  for (std::size_t i = 0; i < kSources.size(); ++i)
    g_table.push_back({kSources[i].path, kSources[i].mime,
                       reinterpret_cast<const unsigned char*>(g_streams[i].data()), g_streams[i].size(),
                       kSources[i].text.size()});
  g_table.push_back({"/broken.js", "text/javascript",
                     reinterpret_cast<const unsigned char*>(g_streams.back().data()), g_streams.back().size(), 40});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto asset = kelvo::platform::lookup_asset(g_table, path);
  // The table has "/index.html", so only a path naming the corrupt entry goes unanswered.
  if (!asset) {
    // Decoded first, since "/%62roken.js" names the corrupt entry too.
    FUZZ_CHECK(kelvo::platform::percent_decode(path).find("broken") != std::string::npos,
               "a table with /index.html answers every other path");
    return 0;
  }
  bool known = false;
  // Text and type must match the same source, so one file's bytes under another's type fail.
  for (const auto& source : kSources) known = known || (asset->bytes == source.text && asset->mime == source.mime);
  FUZZ_CHECK(known, "the answer is one of the table's files");
  (void)kelvo::platform::percent_decode(path);
  return 0;
}
