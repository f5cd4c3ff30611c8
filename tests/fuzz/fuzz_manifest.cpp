// The release manifest parser: any text; what it accepts has a usable URL
// and file name, and a version that parses again from its published text.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool loopback : {false, true}) {
    auto manifest = kelvo::updater::parse_manifest(text, "linux-x86_64", loopback);
    if (!manifest) continue;
    // The scheme as GLib's GUri (which the fetch uses too) reads it: case-insensitive.
    std::string scheme = manifest->url.substr(0, manifest->url.find(':'));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(scheme == "https" || (loopback && scheme == "http"), "accepted URL is https (or http in test builds)");
    FUZZ_CHECK(!manifest->file_name.empty() && manifest->file_name.find('/') == std::string::npos &&
                   manifest->file_name != "." && manifest->file_name != "..",
               "file name is one path segment");
    auto again = kelvo::updater::parse_version(manifest->version_text);
    FUZZ_CHECK(again && *again == manifest->version, "version re-parses");
    (void)kelvo::updater::check_release_comment(
        kelvo::updater::release_comment(manifest->version_text, manifest->platform, manifest->file_name), *manifest);
  }
  return 0;
}
