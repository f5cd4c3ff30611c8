// Ownership of GLib handles (objects, errors, strings, variants, URIs…): the
// one definition every file that holds them uses, so no path leaks one.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>

namespace kelvo::platform {

// Releases a handle with the GLib function given as the template argument.
template <auto Release>
struct GLibRelease {
  template <typename T>
  void operator()(T* p) const {
    if (p) Release(p);
  }
};
template <typename T, auto Release>
using GLibPtr = std::unique_ptr<T, GLibRelease<Release>>;

template <typename T>
using GObjectPtr = GLibPtr<T, g_object_unref>;
using GErrorPtr = GLibPtr<GError, g_error_free>;
using GCharPtr = GLibPtr<gchar, g_free>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;
using GHashTablePtr = GLibPtr<GHashTable, g_hash_table_unref>;
using GUriPtr = GLibPtr<GUri, g_uri_unref>;

// "what failed: detail" from a GError, in one place.
inline std::string error_text(std::string_view what, const GError* error) {
  return std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
}

}  // namespace kelvo::platform
