// Tells about changes in one folder through GIO's file monitor. A folder
// that does not exist yet is watched too: GIO looks for it every few seconds.
#pragma once

#include "shell/glib_ptr.h"

#include <gio/gio.h>

#include <filesystem>
#include <functional>

namespace kelvo::platform::linux_backend {

class FolderWatch {
 public:
  // on_change runs on the loop, once per reported change.
  FolderWatch(const std::filesystem::path& folder, std::function<void()> on_change);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  GObjectPtr<GFileMonitor> monitor_;
  std::function<void()> on_change_;
};

}  // namespace kelvo::platform::linux_backend
