// The credential store against a running gnome-keyring.
#include "keyring_fixture.h"

namespace {

using Maybe = std::optional<std::string>;

// Checks which of two services a secret is read from, and what each operation leaves in both. get
// looks at the current service first and moves an item over from the legacy one only when the
// current one has none; set and remove clear the legacy item too. The tests prepare and inspect
// items with secret-tool, so a mistake shared by the store's reading and writing would still show.
struct MigrationCase {
  std::string name;
  Maybe current, legacy;         // stored before get
  Maybe got;                     // what get returns
  Maybe current_after, legacy_after;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }

class KeyringMigration : public Keyring, public testing::WithParamInterface<MigrationCase> {};

TEST_P(KeyringMigration, GetReadsCurrentFirstAndMovesLegacyItems) {
  const auto& c = GetParam();
  // An unset optional stores nothing, while "" stores an item with an empty secret.
  if (c.current) tool_store(kCurrent, *c.current);
  if (c.legacy) tool_store(kLegacy, *c.legacy);

  auto got = store.get(account);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, c.got);
  // Read after get, since the move happens as a side effect of reading.
  EXPECT_EQ(tool_lookup(kCurrent), c.current_after);
  EXPECT_EQ(tool_lookup(kLegacy), c.legacy_after);
}

// In LegacyOnly, "old" is returned, stored under the current service and gone from the legacy one.
// In Both, "new" wins and the legacy item stays, because it was never needed. EmptyLegacySecret
// shows that an empty secret counts as present and is moved as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringMigration,
    testing::Values(MigrationCase{"Neither", {}, {}, {}, {}, {}},
                    MigrationCase{"CurrentOnly", "new", {}, "new", "new", {}},
                    MigrationCase{"LegacyOnly", {}, "old", "old", "old", {}},
                    MigrationCase{"Both", "new", "old", "new", "new", "old"},
                    MigrationCase{"EmptyLegacySecret", {}, "", "", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Keyring, SetTwiceLeavesOneItemWithTheSecondSecret) {
  ASSERT_TRUE(store.set(account, "first"));
  ASSERT_TRUE(store.set(account, "second"));
  // Counting matters because get returns a single secret and would not reveal a duplicate.
  EXPECT_EQ(tool_count(kCurrent), 1);
  EXPECT_EQ(tool_lookup(kCurrent), "second");
  EXPECT_EQ(store.get(account).value(), "second");
}

TEST_F(Keyring, SetReplacesItemStoredBySecretToolAndClearsLegacy) {
  // An item created by another program must be replaced, not joined by a second one.
  tool_store(kCurrent, "from-tool");
  tool_store(kLegacy, "old");
  ASSERT_TRUE(store.set(account, "ours"));
  EXPECT_EQ(tool_count(kCurrent), 1);
  EXPECT_EQ(tool_lookup(kCurrent), "ours");
  EXPECT_EQ(tool_lookup(kLegacy), std::nullopt);
}

TEST_F(Keyring, SecretsAreStoredUnchanged) {
  // Covers what a careless path would lose: an empty secret, outer spaces and a final newline,
  // characters of two to four bytes, and a longer text of 4096 bytes.
  for (std::string secret : {std::string(""), std::string("  spaced token \n"), std::string("Zoë ☕ 𝄞"),
                             std::string(4096, 't')}) {
    ASSERT_TRUE(store.set(account, secret));
    EXPECT_EQ(store.get(account).value(), secret);
    EXPECT_EQ(tool_lookup(kCurrent), secret);
  }
}

TEST_F(Keyring, DeleteClearsBothServicesAndAbsentIsSuccess) {
  // Nothing is stored yet, and removing nothing still succeeds.
  EXPECT_TRUE(store.remove(account).has_value());
  tool_store(kCurrent, "new");
  tool_store(kLegacy, "old");
  ASSERT_TRUE(store.remove(account).has_value());
  EXPECT_EQ(tool_lookup(kCurrent), std::nullopt);
  EXPECT_EQ(tool_lookup(kLegacy), std::nullopt);
  // A success holding no secret: value() would throw if get had returned an error.
  EXPECT_EQ(store.get(account).value(), std::nullopt);
}

TEST_F(Keyring, DataThatIsNotUtf8IsAnErrorNotAMigration) {
  // The byte 0xff occurs nowhere in UTF-8, so the secret has to be refused before it is copied.
  tool_store(kLegacy, "\xff\xfe token");
  auto legacy = store.get(account);
  ASSERT_FALSE(legacy.has_value());
  EXPECT_EQ(legacy.error(), "Data is not UTF-8 encoded");
  EXPECT_EQ(tool_lookup(kCurrent), std::nullopt);  // nothing half-moved

  // With a current item present, get reads that one first, so this error comes from the current
  // service and not from the legacy item still stored.
  tool_store(kCurrent, "ab\xc3");  // cut inside a two-byte letter
  auto current = store.get(account);
  ASSERT_FALSE(current.has_value());
  EXPECT_EQ(current.error(), "Data is not UTF-8 encoded");
}

TEST_F(Keyring, SecretsWithNulCharactersComeBackWhole) {
  using namespace std::string_literals;
  // The s suffix keeps the full length, so "a\0b"s has three characters; a plain literal would end
  // at the first NUL.
  for (std::string secret : {"a\0b"s, "\0"s, "token\0"s, "\0\0tail"s}) {
    ASSERT_TRUE(store.set(account, secret));
    EXPECT_EQ(store.get(account).value(), secret);
  }
}

// A NUL would end the attribute early: "a\0b" would name the item of "a".
TEST_F(Keyring, AccountWithANulCharacterIsRefusedByEveryOperation) {
  using namespace std::string_literals;
  ASSERT_TRUE(store.set(account, "mine"));
  const std::string expected = "Attribute user is invalid: cannot contain a NUL character";
  // NUL after, at the end of and before the real name. Cut at the NUL, the first two would become
  // the account that holds "mine".
  for (std::string nul_account : {account + "\0b"s, account + "\0"s, "\0"s + account}) {
    EXPECT_EQ(store.get(nul_account).error(), expected);
    EXPECT_EQ(store.set(nul_account, "other").error(), expected);
    EXPECT_EQ(store.remove(nul_account).error(), expected);
  }
  // Neither the refused set nor the refused remove reached the real item.
  EXPECT_EQ(store.get(account).value(), "mine");
}

TEST_F(Keyring, EmptyAccountIsRefusedByEveryOperation) {
  const std::string expected = "Attribute user is invalid: cannot be empty";
  EXPECT_EQ(store.get("").error(), expected);
  EXPECT_EQ(store.set("", "secret").error(), expected);
  EXPECT_EQ(store.remove("").error(), expected);
}

}  // namespace
