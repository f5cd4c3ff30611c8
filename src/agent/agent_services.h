// The native services behind the agent's commands, owned for the life of the
// process: keyring access, activity probes and (after set-up) the outbox.
#pragma once

#include "agent/command_dispatcher.h"

#include <memory>
#include <string>

namespace kelvo::platform {
class SecretStore;
class ActivityProbe;
}  // namespace kelvo::platform

namespace kelvo {

class AgentServices {
 public:
  explicit AgentServices(std::string app_id);
  ~AgentServices();

  // The first step of set-up: opens the outbox in the application data
  // directory, moving a damaged file aside. Failing (the folder or the disk)
  // leaves the agent working online: offline actions then cannot be saved.
  // Either way get_storage_notice then says what the person should hear.
  std::expected<void, std::string> open_outbox();
  // Opens the sent log beside the outbox. Failing leaves the agent working:
  // its commands then answer that the log is not available.
  std::expected<void, std::string> open_sent_log();
  CommandServices& commands() { return commands_; }
  const nlohmann::json& storage_notice() const { return commands_.storage_notice; }

 private:
  std::string app_id_;
  std::unique_ptr<platform::SecretStore> secret_store_;
  std::unique_ptr<credentials::CredentialStore> credentials_;
  std::unique_ptr<platform::ActivityProbe> activity_probe_;
  std::unique_ptr<activity::Probes> probes_;
  std::unique_ptr<outbox::OutboxDb> outbox_;
  std::unique_ptr<sent_log::SentLog> sent_log_;
  CommandServices commands_;
};

}  // namespace kelvo
