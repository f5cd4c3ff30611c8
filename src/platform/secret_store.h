// The system's secret storage: one secret per (service, account) pair.
// Every call blocks until the storage has answered.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

struct SecretStoreError {
  enum class Kind {
    access,   // storage not reachable, locked, or without a collection to use
    failure,  // any other refusal or fault of the storage
  };
  Kind kind;
  std::string description;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored bytes as they are (not checked for UTF-8); nullopt when absent.
  virtual std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                           std::string_view account) = 0;
  // Replaces the item of the pair, or adds it.
  virtual std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                                      std::string_view secret) = 0;
  // Removing an absent item succeeds.
  virtual std::expected<void, SecretStoreError> remove(std::string_view service, std::string_view account) = 0;
};

// The platform's store (the Secret Service on Linux).
std::unique_ptr<SecretStore> make_secret_store();

}  // namespace kelvo::platform
