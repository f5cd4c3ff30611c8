// Keeps the two controls of start at login on the autostart entry: the tray's
// check item and the dashboard's switch (told through the event
// "start-at-login://changed" with the new state). Both follow every change,
// the agent's own and the desktop's (its settings, a hand edit), which the
// watch on the autostart folder reports.
#pragma once

#include "agent/start_at_login.h"
#include "platform/application.h"

#include <optional>

namespace kelvo {

inline constexpr const char* kStartAtLoginChanged = "start-at-login://changed";

class StartAtLoginSync {
 public:
  // setting may be null (no home folder): the item then stays off.
  explicit StartAtLoginSync(StartAtLogin* setting) : setting_(setting) {}

  bool enabled() const { return setting_ && setting_->enabled(); }
  // At the end of set-up, with the tray made: starts watching the folder.
  void watch(platform::Application& app);
  // Reads the entry again; a state other than the one shown goes to the tray and the pages.
  void refresh(platform::Application& app);
  // The tray's item was chosen: the user's choice, the opposite of the entry's state.
  void toggle(platform::Application& app);

 private:
  StartAtLogin* setting_;
  std::optional<bool> shown_;
};

}  // namespace kelvo
