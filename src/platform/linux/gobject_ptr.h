// Ownership of GLib objects and errors, so no path leaks a reference.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace kelvo::platform::linux_backend {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// "what failed: detail" from a GError, in one place.
inline std::string error_text(std::string_view what, const GError* error) {
  return std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
}

}  // namespace kelvo::platform::linux_backend
