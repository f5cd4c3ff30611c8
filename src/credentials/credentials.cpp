#include "credentials/credentials.h"

#include "credentials/utf8_check.h"

namespace kelvo::credentials {
namespace {

using platform::SecretStoreError;

std::string describe(const SecretStoreError& error) {
  const char* prefix = error.kind == SecretStoreError::Kind::access ? "Couldn't access platform secure storage: "
                                                                    : "Platform secure storage failure: ";
  return prefix + error.description;
}

// Checked before any storage access: an empty account names no item.
std::expected<void, std::string> check_account(std::string_view account) {
  if (account.empty()) return std::unexpected(std::string("Attribute user is invalid: cannot be empty"));
  // The storage's attributes are C strings: a NUL would cut the account short
  // and name another account's item.
  if (account.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("Attribute user is invalid: cannot contain a NUL character"));
  return {};
}

}  // namespace

CredentialStore::CredentialStore(platform::SecretStore& store, std::string current_service)
    : store_(store), current_service_(std::move(current_service)) {}

std::expected<std::optional<std::string>, std::string> CredentialStore::get(std::string_view account) {
  if (auto ok = check_account(account); !ok) return std::unexpected(ok.error());

  auto current = store_.read(current_service_, account);
  if (!current) return std::unexpected(describe(current.error()));
  std::optional<std::string> secret = std::move(*current);
  if (!secret) {
    auto legacy = store_.read(kLegacyService, account);
    if (!legacy) return std::unexpected(describe(legacy.error()));
    if (!*legacy) return std::nullopt;
    if (!is_valid_utf8(**legacy)) return std::unexpected(std::string("Data is not UTF-8 encoded"));
    // Move it under the current service; the legacy copy goes only once the
    // new one is safely written, and a failed removal is retried by the next
    // set or delete.
    if (auto written = store_.write(current_service_, account, **legacy); !written) {
      return std::unexpected(describe(written.error()));
    }
    (void)store_.remove(kLegacyService, account);
    secret = std::move(*legacy);
  }
  if (!is_valid_utf8(*secret)) return std::unexpected(std::string("Data is not UTF-8 encoded"));
  return secret;
}

std::expected<void, std::string> CredentialStore::set(std::string_view account, std::string_view secret) {
  if (auto ok = check_account(account); !ok) return ok;
  if (auto written = store_.write(current_service_, account, secret); !written) {
    return std::unexpected(describe(written.error()));
  }
  (void)store_.remove(kLegacyService, account);
  return {};
}

std::expected<void, std::string> CredentialStore::remove(std::string_view account) {
  if (auto ok = check_account(account); !ok) return ok;
  if (auto removed = store_.remove(current_service_, account); !removed) {
    return std::unexpected(describe(removed.error()));
  }
  if (auto removed = store_.remove(kLegacyService, account); !removed) {
    return std::unexpected(describe(removed.error()));
  }
  return {};
}

}  // namespace kelvo::credentials
