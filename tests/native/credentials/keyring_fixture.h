// A credential store on the session's real Secret Service, with secret-tool
// as the independent view of what is stored. Each test uses its own account
// and clears it before and after.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "credentials/credentials.h"
#include "process.h"

// Pairs the store under test with secret-tool, so that what one writes can be checked through the
// other. Both address an item by its service and account attributes. SetUp must fill in account
// before anything else, because clear_all and the tool helpers use it.
class Keyring : public testing::Test {
 protected:
  static constexpr const char* kCurrent = KELVO_APP_ID;
  static constexpr const char* kLegacy = "kelvo-norrel-desktop";

  void SetUp() override {
    // In a parameterised test the name includes the case, so each case gets its own account.
    account = std::string("acct-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    clear_all();
  }
  void TearDown() override { clear_all(); }

  void clear_all() {
    // The result is ignored, as there is often nothing to clear.
    for (const char* service : {kCurrent, kLegacy})
      run_process({"secret-tool", "clear", "service", service, "account", account});
  }
  void tool_store(const std::string& service, const std::string& secret) {
    // The secret goes in through standard input, so it does not appear among the arguments.
    ASSERT_EQ(run_process({"secret-tool", "store", "--label=test", "service", service, "account", account}, secret)
                  .exit_code,
              0);
  }
  // An empty secret comes back as "" and a missing item as nullopt; the migration cases rely on
  // the difference.
  std::optional<std::string> tool_lookup(const std::string& service) {
    auto result = run_process({"secret-tool", "lookup", "service", service, "account", account});
    if (result.exit_code != 0) return std::nullopt;
    return result.output;
  }
  int tool_count(const std::string& service) {
    auto result = run_process({"secret-tool", "search", "--all", "service", service, "account", account});
    int items = 0;
    // Counts lines that open with a bracket, one per item. The first has no newline before it and
    // is added below: for two items the loop finds one and the start of the output gives the
    // other.
    for (std::size_t at = 0; (at = result.output.find("\n[", at)) != std::string::npos; ++at) ++items;
    return items + (result.output.starts_with("[") ? 1 : 0);
  }

  std::unique_ptr<kelvo::platform::SecretStore> backend = kelvo::platform::make_secret_store();
  // Refers to *backend, so it must stay declared after it.
  kelvo::credentials::CredentialStore store{*backend, kCurrent};
  std::string account;
};
