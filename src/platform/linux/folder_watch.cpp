/*
 * Turns GIO's directory monitor signal into plain calls of a stored callback, passing the watch's
 * own address as the signal data, which is why the destructor has to cut that link.
 */
#include "platform/linux/folder_watch.h"

#include <iostream>

namespace kelvo::platform::linux_backend {

FolderWatch::FolderWatch(const std::filesystem::path& folder, std::function<void()> on_change)
    : on_change_(std::move(on_change)) {
  GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
  GError* raw = nullptr;
  monitor_.reset(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw));
  // A failed watch is only logged: the object stays valid with an empty monitor_, never calls
  // on_change_, and the destructor skips it.
  if (!monitor_) {
    GErrorPtr error(raw);
    std::cerr << error_text("cannot watch " + folder.string(), error.get()) << std::endl;
    return;
  }
  g_signal_connect(monitor_.get(), "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                     static_cast<FolderWatch*>(self)->on_change_();
                   }),
                   this);
}

FolderWatch::~FolderWatch() {
  if (monitor_) {
    // Disconnected first, so that no later "changed" signal can reach this object through its
    // stale address.
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    g_file_monitor_cancel(monitor_.get());
  }
}

}  // namespace kelvo::platform::linux_backend
