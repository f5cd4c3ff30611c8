// Keyring states that would disturb other tests: each suite runs in a
// session of its own (see CMakeLists.txt) and skips anywhere else.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "credentials/credentials.h"

namespace {

// Checks that a keyring which cannot be reached or is locked gives an access error and never looks
// like a missing secret. An environment variable names the prepared session; each test compares it
// with its own name and skips before touching the keyring. The operations then go through
// expect_access_failure, with as_void fitting the result of get to it.
bool in_own_session(const char* name) {
  const char* value = std::getenv("KELVO_ISOLATED_KEYRING_TEST");
  return value != nullptr && std::string_view(value) == name;
}

void expect_access_failure(const std::expected<void, std::string>& result) {
  // ASSERT leaves only this helper, so the test still goes on to its next operation.
  ASSERT_FALSE(result.has_value());
  const std::string prefix = "Couldn't access platform secure storage: ";
  EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
  EXPECT_GT(result.error().size(), prefix.size()) << "the storage's own description follows the prefix";
}

// Drops the secret but keeps the error. A get that finds nothing becomes a success here and
// therefore fails expect_access_failure, which is how absence is told apart from failure.
std::expected<void, std::string> as_void(std::expected<std::optional<std::string>, std::string> result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

TEST(NoSecretService, EveryOperationIsAnAccessFailure) {
  if (!in_own_session("no-service")) GTEST_SKIP() << "needs a bus without a Secret Service";
  auto backend = kelvo::platform::make_secret_store();
  kelvo::credentials::CredentialStore store(*backend, KELVO_APP_ID);
  expect_access_failure(as_void(store.get("refresh_token")));
  expect_access_failure(store.set("refresh_token", "token"));
  expect_access_failure(store.remove("refresh_token"));
  // The account is checked before the storage is reached.
  EXPECT_EQ(store.get("").error(), "Attribute user is invalid: cannot be empty");
}

// Returns void because the ASSERT macros need it. Every step uses libsecret directly rather than
// the store under test.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
  // A one-node list on the stack is enough for the call and needs no freeing.
  GList objects{collection, nullptr, nullptr};
  const gint locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
  // Both references are released before the last ASSERT, which returns early when it fails.
  g_object_unref(collection);
  g_object_unref(service);
  ASSERT_EQ(locked, 1) << (error ? error->message : "nothing locked");
}

// Every call asks the Secret Service to unlock. Here its prompt cannot be
// shown (the prompter gets a display that does not exist), as on a desktop
// without one: each call fails at once as "locked", never as absence.
TEST(LockedKeyring, LockedCollectionWithNoPromptPossibleIsLockedNotAbsence) {
  if (!in_own_session("locked")) GTEST_SKIP() << "locks the session's keyring";
  ASSERT_EQ(std::system("dbus-update-activation-environment DISPLAY=:9999 WAYLAND_DISPLAY= 2>/dev/null"), 0);
  auto backend = kelvo::platform::make_secret_store();
  kelvo::credentials::CredentialStore store(*backend, KELVO_APP_ID);
  ASSERT_TRUE(store.set("refresh_token", "token").has_value());
  lock_default_collection();

  const std::string locked = "Couldn't access platform secure storage: the keyring is locked";
  EXPECT_EQ(store.get("refresh_token").error(), locked);
  EXPECT_EQ(store.remove("refresh_token").error(), locked);
  EXPECT_EQ(store.set("refresh_token", "other").error(), locked);
  // A new item would go into the locked collection: refused once the unlock failed.
  EXPECT_EQ(store.set("another_account", "secret").error(), locked);
}

}  // namespace
