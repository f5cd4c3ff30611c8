/*
 * Sorts the error text of a failed outbox opening into one of two reasons, and later words the
 * message from that reason. The notice is plain JSON, so the text itself is not carried along.
 */
#include "agent/storage_notice.h"

#include <array>
#include <iostream>

#include "agent/tray_and_windows.h"

namespace kelvo {
namespace {

// SQLite's and the system's words for a full disk or quota.
bool says_disk_full(const std::string& error) {
  constexpr std::array kWords{"disk is full", "No space left", "quota exceeded", "Disk quota"};
  for (const char* word : kWords) {
    // A case-sensitive search anywhere in the text: SQLite's "database or disk is full" matches
    // the first phrase.
    if (error.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

nlohmann::json outbox_unavailable_notice(const std::string& error) {
  return {{"outbox", "unavailable"}, {"reason", says_disk_full(error) ? "disk_full" : "not_writable"}};
}

void tell_outbox_unavailable(platform::Application& app, const nlohmann::json& notice) {
  if (!app.started_in_background()) return show_main_window(app);
  // A notice without a reason gets the folder wording, but it must be a JSON object, or value()
  // throws.
  const std::string why = notice.value("reason", "") == "disk_full"
                              ? "Your disk is full, so actions you make while offline can't be saved."
                              : "Kelvo Time can't write to its folder, so actions you make while offline can't be saved.";
  if (auto sent = app.notify("Kelvo Time can't save offline actions", why + " It works as usual while Norrel is reachable.", {});
      !sent) {
    std::cerr << "notification: " << sent.error() << std::endl;
  }
}

}  // namespace kelvo
