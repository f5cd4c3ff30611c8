// SecretStore on the freedesktop Secret Service through libsecret.
// Items carry the attributes "service" and "account" and no schema name, so
// `secret-tool lookup service S account A` finds what the agent stored and
// the agent finds what secret-tool stored.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "platform/secret_store.h"
#include "shell/glib_ptr.h"

namespace kelvo::platform {
namespace {

void free_item_list(GList* list) { g_list_free_full(list, g_object_unref); }

using ServicePtr = GObjectPtr<SecretService>;
using ErrorPtr = GErrorPtr;
using AttributesPtr = GHashTablePtr;
using ItemListPtr = GLibPtr<GList, free_item_list>;
using ValuePtr = GLibPtr<SecretValue, secret_value_unref>;

const SecretSchema kSchema = {
    .name = "org.freedesktop.Secret.Generic",
    .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
    .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}},
    .reserved = 0, .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr,
    .reserved4 = nullptr, .reserved5 = nullptr, .reserved6 = nullptr, .reserved7 = nullptr,
};

// No service, a locked collection, or no collection to write to: the
// storage is there in principle but cannot be used right now.
bool is_access_error(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
           error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED;
  }
  return false;
}

// The one place where a GError becomes an error text.
SecretStoreError to_error(GError* raw, std::optional<SecretStoreError::Kind> kind = std::nullopt) {
  ErrorPtr error(raw);
  if (!error) return {kind.value_or(SecretStoreError::Kind::failure), "unknown error"};
  g_dbus_error_strip_remote_error(error.get());
  const auto resolved =
      kind.value_or(is_access_error(error.get()) ? SecretStoreError::Kind::access : SecretStoreError::Kind::failure);
  return {resolved, error->message};
}

std::expected<ServicePtr, SecretStoreError> connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // Without a bus or a service there is no storage to speak of.
  if (service == nullptr) return std::unexpected(to_error(error, SecretStoreError::Kind::access));
  return ServicePtr(service);
}

AttributesPtr attributes_for(std::string_view service, std::string_view account) {
  AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attributes.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(attributes.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return attributes;
}

// All items of the pair, in locked and unlocked collections alike, with the
// secrets of the unlocked ones loaded. With `unlock`, the Secret Service is
// asked to unlock the locked ones first: it shows its own prompt and the call
// blocks until the person answers or dismisses it.
std::expected<ItemListPtr, SecretStoreError> search(SecretService* service, std::string_view name,
                                                    std::string_view account, bool unlock) {
  auto attributes = attributes_for(name, account);
  GError* error = nullptr;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
  if (unlock) flags = static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK);
  GList* items = secret_service_search_sync(service, &kSchema, attributes.get(), flags, nullptr, &error);
  if (error != nullptr) return std::unexpected(to_error(error));
  return ItemListPtr(items);
}

// Asks the Secret Service to unlock one object (its prompt); true once unlocked.
bool ask_to_unlock(SecretService* service, gpointer object) {
  GList objects{.data = object, .next = nullptr, .prev = nullptr};
  GError* error = nullptr;
  const gint unlocked = secret_service_unlock_sync(service, &objects, nullptr, nullptr, &error);
  ErrorPtr owned(error);  // a prompt that could not be shown counts as dismissed
  return unlocked > 0;
}

// The one text for a keyring the person did not (or could not) unlock; the
// interface tells it apart from other access errors by it.
SecretStoreError locked_error() { return {SecretStoreError::Kind::access, "the keyring is locked"}; }

// The default collection, unlocked by asking when locked: storing into a
// locked collection is refused.
std::expected<GObjectPtr<SecretCollection>, SecretStoreError> default_collection(
    SecretService* service) {
  GError* error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (error != nullptr) return std::unexpected(to_error(error));
  if (collection == nullptr) return std::unexpected(SecretStoreError{SecretStoreError::Kind::access, "no default collection"});
  GObjectPtr<SecretCollection> owned(collection);
  if (secret_collection_get_locked(collection) && !ask_to_unlock(service, collection)) {
    return std::unexpected(locked_error());
  }
  return owned;
}

std::expected<void, SecretStoreError> add_item(SecretService* service, std::string_view name,
                                              std::string_view account, SecretValue* value) {
  auto collection = default_collection(service);
  if (!collection) return std::unexpected(collection.error());
  auto attributes = attributes_for(name, account);
  const std::string label = std::string(account) + " (" + std::string(name) + ")";
  const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection->get()));
  GError* error = nullptr;
  if (!secret_service_store_sync(service, &kSchema, attributes.get(), path, label.c_str(), value, nullptr, &error)) {
    return std::unexpected(to_error(error));
  }
  return {};
}

// The item a read of the pair returns: the first unlocked one. `locked` tells
// whether a locked copy was passed over, which hides whether the item exists.
struct UnlockedItem {
  SecretItem* item = nullptr;
  bool locked = false;
};

UnlockedItem first_unlocked(GList* items) {
  UnlockedItem found;
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    if (!secret_item_get_locked(item)) return {item, found.locked};
    found.locked = true;
  }
  return found;
}

std::expected<std::optional<std::string>, SecretStoreError> read_item(SecretService* service, std::string_view name,
                                                                     std::string_view account) {
  auto items = search(service, name, account, true);
  if (!items) return std::unexpected(items.error());
  const auto found = first_unlocked(items->get());
  if (found.item) {
    ValuePtr value(secret_item_get_secret(found.item));
    if (!value) return std::unexpected(SecretStoreError{SecretStoreError::Kind::failure, "secret could not be loaded"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }
  // A locked keyring hides whether the item exists: that is not absence.
  if (found.locked) return std::unexpected(locked_error());
  return std::nullopt;
}

std::expected<void, SecretStoreError> write_item(SecretService* service, std::string_view name,
                                                 std::string_view account, std::string_view secret) {
  auto items = search(service, name, account, true);
  if (!items) return std::unexpected(items.error());
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  // Update the item a read of the pair would return, wherever it came
  // from (secret-tool, an earlier build); add one only when there is none.
  if (const auto found = first_unlocked(items->get()); found.item) {
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(found.item, value.get(), nullptr, &error)) return std::unexpected(to_error(error));
    return {};
  } else if (found.locked) {
    return std::unexpected(locked_error());
  }
  return add_item(service, name, account, value.get());
}

std::expected<void, SecretStoreError> remove_items(SecretService* service, std::string_view name,
                                                   std::string_view account) {
  auto items = search(service, name, account, true);
  if (!items) return std::unexpected(items.error());
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    // Reporting success while a locked copy survives would bring it back.
    if (secret_item_get_locked(SECRET_ITEM(node->data))) return std::unexpected(locked_error());
  }
  for (GList* node = items->get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error)) return std::unexpected(to_error(error));
  }
  return {};
}

// Calls run one at a time, so two windows never stack two unlock prompts.
// libsecret keeps one connection per process; a daemon restarted since
// (a new session, a new keyring) fails the first call on it, so a fault
// other than a refusal is retried once on a fresh connection.
class LibsecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                   std::string_view account) override {
    return with_service([&](SecretService* s) { return read_item(s, service, account); });
  }

  std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                              std::string_view secret) override {
    return with_service([&](SecretService* s) { return write_item(s, service, account, secret); });
  }

  std::expected<void, SecretStoreError> remove(std::string_view service, std::string_view account) override {
    return with_service([&](SecretService* s) { return remove_items(s, service, account); });
  }

 private:
  template <typename Operation>
  auto with_service(Operation operation) -> decltype(operation(nullptr)) {
    std::lock_guard lock(mutex_);
    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    auto result = operation(connection->get());
    if (result || result.error().description == locked_error().description) return result;
    connection->reset();
    secret_service_disconnect();
    auto again = connect();
    if (!again) return result;
    return operation(again->get());
  }

  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace kelvo::platform
