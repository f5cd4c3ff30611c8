// The real services behind the commands: an outbox, a sent log and an
// autostart entry in a temporary directory, the session's keyring and display.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "agent/command_dispatcher.h"

class Services : public testing::Test {
 protected:
  // The command services hold plain pointers to objects this fixture owns. If the outbox or the
  // log fails to open, its pointer stays null and the commands reply that it is not available.
  Services() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-commands-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer of a non-const string.
    dir = mkdtemp(pattern.data());
    auto opened = kelvo::outbox::init_outbox(dir);
    if (opened) outbox = std::move(*opened);
    services.outbox = outbox.get();
    auto log = kelvo::sent_log::open_sent_log(dir);
    if (log) sent_log = std::move(*log);
    services.sent_log = sent_log.get();
    services.credentials = &credentials;
    services.probes = &probes;
    // Built here and not at its declaration because its paths depend on dir.
    start_at_login.emplace(kelvo::StartAtLogin::Files{dir / "config/autostart/com.example.app.desktop",
                                                      dir / "data/start-at-login-decided", kAgent},
                           kelvo::StartAtLogin::Names{"Kelvo Time", "Kelvo Time desktop agent", "com.example.app"});
    services.start_at_login = &*start_at_login;
  }
  ~Services() override { std::filesystem::remove_all(dir); }

  // The reply of a recognised command.
  kelvo::CommandReply call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = kelvo::dispatch_command(services, "main", name, args);
    EXPECT_TRUE(reply.has_value()) << name << " not recognised";
    // An unknown name has already failed the test; the error reply lets the caller carry on
    // without reading an empty optional.
    return reply.value_or(kelvo::CommandReply(std::unexpected(std::string("not recognised"))));
  }
  // A failed listing becomes null, which differs from the empty array of an empty outbox.
  nlohmann::json rows() { return call("outbox_list_pending").value_or(nullptr); }

  static constexpr const char* kAgent = "/opt/Kelvo Time/bin/kelvo-time";
  std::filesystem::path dir;
  std::optional<kelvo::StartAtLogin> start_at_login;
  std::unique_ptr<kelvo::outbox::OutboxDb> outbox;
  std::unique_ptr<kelvo::sent_log::SentLog> sent_log;
  // Declaration order matters from here on: secret_store must exist before credentials, and probe
  // before probes, since each is built from the object before it.
  std::unique_ptr<kelvo::platform::SecretStore> secret_store = kelvo::platform::make_secret_store();
  kelvo::credentials::CredentialStore credentials{*secret_store, KELVO_APP_ID};
  std::unique_ptr<kelvo::platform::ActivityProbe> probe = kelvo::platform::make_activity_probe();
  kelvo::activity::Probes probes{*probe};
  kelvo::CommandServices services;
};
