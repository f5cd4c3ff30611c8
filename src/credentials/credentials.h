// Small secrets (the refresh token) in the platform's secret storage, under
// the application identifier. Items left by earlier builds under the legacy
// service name move over on first read, and writes and deletes clear them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace kelvo::credentials {

inline constexpr std::string_view kLegacyService = "kelvo-norrel-desktop";

class CredentialStore {
 public:
  CredentialStore(platform::SecretStore& store, std::string current_service);

  // nullopt when nothing is stored under either service.
  std::expected<std::optional<std::string>, std::string> get(std::string_view account);
  std::expected<void, std::string> set(std::string_view account, std::string_view secret);
  // Deleting an account that has nothing stored succeeds.
  std::expected<void, std::string> remove(std::string_view account);

 private:
  platform::SecretStore& store_;
  std::string current_service_;
};

}  // namespace kelvo::credentials
