#include "agent/agent_services.h"

#include "agent/storage_notice.h"
#include "agent/test_settings.h"
#include "platform/activity_probe.h"
#include "platform/secret_store.h"
#include "shell/data_dir.h"

#include <chrono>
#include <iostream>

namespace kelvo {

AgentServices::AgentServices(std::string app_id)
    : app_id_(std::move(app_id)),
      secret_store_(platform::make_secret_store()),
      credentials_(std::make_unique<credentials::CredentialStore>(*secret_store_, app_id_)),
      activity_probe_(platform::make_activity_probe()),
      probes_(std::make_unique<activity::Probes>(*activity_probe_)) {
  commands_.credentials = credentials_.get();
  commands_.probes = probes_.get();
  commands_.test_settings = read_test_settings();
}

AgentServices::~AgentServices() = default;

namespace {

// The log keeps the paths; the page gets only what it tells the person.
void log_moved_aside(std::string_view what, const outbox::MovedAside& moved) {
  std::cerr << what << ": could not read " << moved.original.string() << " (" << moved.reason << "); kept it as "
            << moved.kept_as.string() << " and started a new one" << std::endl;
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::expected<void, std::string> AgentServices::open_outbox() {
  auto dir = platform::application_data_dir(app_id_);
  std::expected<outbox::OpenedOutbox, std::string> opened = std::unexpected(dir ? std::string() : dir.error());
  if (dir) opened = outbox::open_outbox(*dir);
  if (!opened) {
    commands_.storage_notice = outbox_unavailable_notice(opened.error());
    return std::unexpected(opened.error());
  }
  outbox_ = std::move(opened->db);
  commands_.outbox = outbox_.get();
  commands_.storage_notice = {{"outbox", "ok"}};
  if (const auto& moved = opened->moved_aside) {
    log_moved_aside("outbox", *moved);
    commands_.storage_notice = {{"outbox", "replaced"}, {"damagedBefore", epoch_ms(moved->last_written)}};
  }
  return {};
}

std::expected<void, std::string> AgentServices::open_sent_log() {
  auto dir = platform::application_data_dir(app_id_);
  if (!dir) return std::unexpected(dir.error());
  auto opened = sent_log::open_sent_log_recovering(*dir);
  if (!opened) return std::unexpected(opened.error());
  sent_log_ = std::move(opened->log);
  commands_.sent_log = sent_log_.get();
  // A fresh log only means the list of what was sent starts over: nothing to tell.
  if (opened->moved_aside) log_moved_aside("sent log", *opened->moved_aside);
  return {};
}

}  // namespace kelvo
