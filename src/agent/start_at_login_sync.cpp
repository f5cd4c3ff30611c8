#include "agent/start_at_login_sync.h"

#include "agent/tray_and_windows.h"

#include <filesystem>
#include <iostream>

namespace kelvo {
namespace {

constexpr const char* kUnusablePathText =
    "Kelvo Time can't start at login from the folder it's installed in: its path has a % sign or characters the "
    "desktop can't read. Install it in another folder to turn this on.";

}  // namespace

void StartAtLoginSync::watch(platform::Application& app) {
  shown_ = enabled();
  if (!setting_) return;
  // A folder that exists is watched at once; a missing one only every few seconds.
  const auto folder = setting_->files().entry.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  app.watch_folder(folder, [this, &app] { refresh(app); });
}

void StartAtLoginSync::refresh(platform::Application& app) {
  const bool now = enabled();
  if (shown_ == now) return;
  shown_ = now;
  if (auto* tray = app.tray_by_id(kTrayId)) tray->set_checked(kStartAtLoginItem, now);
  app.emit(kStartAtLoginChanged, now);
}

void StartAtLoginSync::toggle(platform::Application& app) {
  const auto done = setting_ ? setting_->set(!setting_->enabled())
                             : std::expected<void, std::string>(std::unexpected(std::string("unknown path")));
  if (!done) {
    std::cerr << "start at login: " << done.error() << std::endl;
    // Trying again cannot help a path no entry can start: say what would.
    const bool unusable = done.error().starts_with(kUnusablePath);
    (void)app.notify("Kelvo Time", unusable ? kUnusablePathText : "Couldn't change start at login. Try again.", {});
  }
  // The menu toggled its item by itself: show what the entry says, changed or not.
  shown_.reset();
  refresh(app);
}

}  // namespace kelvo
