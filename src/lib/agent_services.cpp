#include "lib/agent_services.h"

#include "lib/test_settings.h"
#include "platform/activity_probe.h"
#include "platform/data_dir.h"
#include "platform/secret_store.h"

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

std::expected<void, std::string> AgentServices::open_outbox() {
  auto dir = platform::application_data_dir(app_id_);
  if (!dir) return std::unexpected(dir.error());
  auto db = outbox::init_outbox(*dir);
  if (!db) return std::unexpected(db.error());
  outbox_ = std::move(*db);
  commands_.outbox = outbox_.get();
  return {};
}

std::expected<void, std::string> AgentServices::open_sent_log() {
  auto dir = platform::application_data_dir(app_id_);
  if (!dir) return std::unexpected(dir.error());
  auto log = sent_log::open_sent_log(*dir);
  if (!log) return std::unexpected(log.error());
  sent_log_ = std::move(*log);
  commands_.sent_log = sent_log_.get();
  return {};
}

}  // namespace kelvo
