// The whole update path over real HTTPS on loopback: releases published with
// scripts/sign-release and the real minisign CLI, served with a test CA.
#include "updater/updater_service.h"

#include <gtest/gtest.h>

#include "updater/installation_guard.h"

#include <cstdio>

#include "test_support.h"
#include "tls_server.h"

namespace kelvo::updater::test {
namespace {

// Returns the command's standard output with its final newline, which is why callers compare with
// "0.1.0\n". If the command cannot be started the result is empty.
std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string archive_name(const std::string& version) {
  return "kelvo-time-" + version + "-linux-x86_64.tar.gz";
}

// Shares the key pairs and one server across the suite, while every test gets its own installation
// and its own service. A test publishes a release into the served directory, may then damage it,
// and drives check() followed by download_and_install() with the rid from the offer. Tests replace
// the same latest.json, so each one has to publish before it checks.
class UpdaterServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new TempDir;
    // The directory must exist before the server mounts it.
    fs::create_directories(www());
    release_key_ = new MinisignKey(MinisignKey::generate(shared_->path(), "release"));
    other_key_ = new MinisignKey(MinisignKey::generate(shared_->path(), "other"));
    server_ = new TlsServer(www());
  }
  static void TearDownTestSuite() {
    // The server stops first, because it serves files from the shared directory that is removed
    // last.
    delete server_;
    delete release_key_;
    delete other_key_;
    delete shared_;
  }
  static fs::path www() { return shared_->path() / "www"; }

  void SetUp() override {
    write_file(install_ / "bin/kelvo-time", "#!/bin/sh\necho 0.1.0\n", fs::perms(0755));
    // value() throws if the marker cannot be written, so no test goes on with an installation that
    // would be refused for the wrong reason.
    write_marker(install_).value();
    // The server's log keeps growing across tests; this marks where the current test begins.
    requests_before_ = server_->requested_paths().size();
  }

  // Publishes a release of `version` signed with `key` as the current latest.json.
  void publish(const std::string& version, const MinisignKey& key, const std::string& platform = "linux-x86_64") {
    fs::path archive = shared_->path() / "work" / ("kelvo-time-" + version + "-" + platform + ".tar.gz");
    write_file(archive, release_archive(version));
    // A fatal failure here only leaves publish(), not the calling test.
    ASSERT_TRUE(run(quote(KELVO_SOURCE_DIR "/scripts/sign-release") + " " + quote(archive.string()) +
                    " " + quote(key.sec.string()) + " " + quote(server_->base_url() + "/releases") +
                    " " + quote((www() / "releases").string()) + " 'Release notes'"));
    // The script writes the manifest next to the archive. Moving it to the root replaces the
    // previous release's manifest and leaves only archives below /releases/, which
    // archive_requested() relies on.
    fs::rename(www() / "releases/latest.json", www() / "latest.json");
  }

  void edit_manifest(const std::function<void(nlohmann::json&)>& edit) {
    auto doc = nlohmann::json::parse(read_file(www() / "latest.json"));
    edit(doc);
    write_file(www() / "latest.json", doc.dump());
  }

  // Runs while the fixture is being constructed, to initialise service_, so it may use only the
  // suite's shared objects and members declared before service_.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = server_->base_url() + "/latest.json";
    s.pubkey_base64 = release_key_->pub_base64;
    s.current_version = "0.1.0";
    s.install_dir = install_;
    s.ca_file = server_->ca_file().string();
    return s;
  }

  bool archive_requested() const {
    auto paths = server_->requested_paths();
    // Starts at this test's first request, so downloads by earlier tests do not count.
    for (std::size_t i = requests_before_; i < paths.size(); ++i)
      if (paths[i].starts_with("/releases/")) return true;
    return false;
  }

  void expect_old_installation_untouched() const {
    EXPECT_EQ(capture(quote((install_ / "bin/kelvo-time").string())), "0.1.0\n");
    EXPECT_FALSE(fs::exists(previous_dir(install_)));
    // Nothing but the installation: no kept tree, no staging leftovers.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }

  // Checks and expects an offer; returns its rid.
  std::int64_t offered() {
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether there is an update. Both are tested before the record is read, and -1 is returned
    // when either is missing.
    auto record = service_.check();
    EXPECT_TRUE(record.has_value()) << record.error();
    EXPECT_TRUE(record.has_value() && record->has_value());
    return record.has_value() && record->has_value() ? (*record)->rid : -1;
  }

  static inline TempDir* shared_ = nullptr;
  static inline MinisignKey* release_key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
  static inline TlsServer* server_ = nullptr;
  TempDir dir_;
  // Must stay between dir_ and service_: its path comes from the first, and settings() copies it
  // into the second.
  fs::path install_ = dir_ / "kelvo-time";
  std::size_t requests_before_ = 0;
  UpdaterService service_{settings()};
};

TEST_F(UpdaterServiceTest, InstallsANewerRelease) {
  publish("0.2.0", *release_key_);
  auto record = service_.check();
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_TRUE(record->has_value());
  const UpdateRecord& r = **record;
  EXPECT_EQ(r.current_version, "0.1.0");
  EXPECT_EQ(r.version, "0.2.0");
  EXPECT_EQ(r.body, "Release notes");
  EXPECT_FALSE(r.date.empty());
  EXPECT_EQ(r.raw_json, nlohmann::json::parse(read_file(www() / "latest.json")));
  // Checking reads the manifest only; the archive is not fetched until the installation is asked
  // for.
  EXPECT_FALSE(archive_requested());

  auto installed = service_.download_and_install(r.rid);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(capture(quote((install_ / "bin/kelvo-time").string())), "0.2.0\n");
  // The old tree is kept beside the new one until confirm_started() reports a successful start and
  // removes it.
  EXPECT_EQ(capture(quote((previous_dir(install_) / "bin/kelvo-time").string())), "0.1.0\n");
  ASSERT_TRUE(confirm_started(install_).has_value());
  EXPECT_FALSE(fs::exists(previous_dir(install_)));

  // An rid works once: after a successful installation it no longer names a pending update.
  auto again = service_.download_and_install(r.rid);
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().find("no pending update"), std::string::npos);
}

TEST_F(UpdaterServiceTest, OffersNothingForTheSameOrAnOlderVersion) {
  // Covers an equal version, a lower one, a pre-release of the current one, which ranks below it,
  // and one that differs only in build metadata and so counts as equal.
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1", "0.1.0+build.7"}) {
    publish(version, *release_key_);
    auto record = service_.check();
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_FALSE(record->has_value()) << version;
  }
  EXPECT_TRUE(server_->was_requested("/latest.json"));
  EXPECT_FALSE(archive_requested());
  // This service has made no offer, so there is no update for any number to refer to.
  EXPECT_FALSE(service_.download_and_install(1).has_value());
  expect_old_installation_untouched();
}

TEST_F(UpdaterServiceTest, RefusesAReleaseSignedWithAnotherKey) {
  publish("0.2.0", *other_key_);
  auto installed = service_.download_and_install(offered());
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("signature made with another key"), std::string::npos)
      << installed.error();
  expect_old_installation_untouched();
}

TEST_F(UpdaterServiceTest, RefusesATamperedOrMissingArchive) {
  publish("0.2.0", *release_key_);
  fs::path served = www() / "releases" / archive_name("0.2.0");
  std::string bytes = read_file(served);
  // Flipping one bit in the middle keeps the size the same, so the signature check has to notice
  // it.
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(served, bytes);
  auto installed = service_.download_and_install(offered());
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("signature verification failed"), std::string::npos)
      << installed.error();

  fs::remove(served);
  // The manifest still names the deleted file, so the check makes a new offer and only the
  // download fails.
  auto missing = service_.download_and_install(offered());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("HTTP status 404"), std::string::npos) << missing.error();
  expect_old_installation_untouched();
}

// The manifest is unsigned: it must not be able to pass off a genuine signed
// release as another version (for example an old release as the newest).
TEST_F(UpdaterServiceTest, RefusesASignedReleaseUnderAnotherVersion) {
  publish("0.2.0", *release_key_);
  // The archive and its signature stay genuine. The higher number gets the release offered, and
  // the refusal must come from comparing the signed details with the manifest.
  edit_manifest([](nlohmann::json& d) { d["version"] = "9.0.0"; });
  auto installed = service_.download_and_install(offered());
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("does not match the manifest"), std::string::npos)
      << installed.error();
  expect_old_installation_untouched();
}

// One key signs the releases of every platform: a genuine release for another
// platform must not pass under this platform's entry.
TEST_F(UpdaterServiceTest, RefusesAReleaseSignedForAnotherPlatform) {
  publish("0.2.0", *release_key_, "linux-aarch64");
  // Files the aarch64 entry under the x86_64 name, keeping its URL and signature intact, so the
  // offer is made and the signature itself is valid.
  edit_manifest([](nlohmann::json& d) { d["platforms"] = {{"linux-x86_64", d["platforms"]["linux-aarch64"]}}; });
  auto installed = service_.download_and_install(offered());
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("does not match the manifest"), std::string::npos) << installed.error();
  expect_old_installation_untouched();
}

TEST_F(UpdaterServiceTest, RefusesAnArchiveAboveTheSizeLimitAndLeavesNoPart) {
  publish("0.2.0", *release_key_);
  UpdaterSettings s = settings();
  // One byte below the real size, so the archive exceeds the limit by the smallest possible
  // amount.
  s.max_archive_bytes = fs::file_size(www() / "releases" / archive_name("0.2.0")) - 1;
  UpdaterService small(s);
  auto record = small.check();
  ASSERT_TRUE(record.has_value() && record->has_value());
  // The rid has to come from this same service, which holds the offer; service_ has not made one.
  auto installed = small.download_and_install((*record)->rid);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("larger than"), std::string::npos) << installed.error();
  expect_old_installation_untouched();
}

TEST_F(UpdaterServiceTest, RefusesAnInstallationWithoutTheMarkerBeforeDownloading) {
  publish("0.2.0", *release_key_);
  // The check does not need the marker, so an offer is still made; the refusal comes on
  // installation, before any archive request.
  fs::remove(install_ / kMarkerName);
  auto installed = service_.download_and_install(offered());
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("not made by install.sh"), std::string::npos) << installed.error();
  EXPECT_FALSE(archive_requested());
  expect_old_installation_untouched();
}

TEST_F(UpdaterServiceTest, RefusesAnUnwritableInstallationBeforeDownloading) {
  publish("0.2.0", *release_key_);
  std::int64_t rid = offered();
  // Removes write permission from the parent directory, where a new tree would have to be placed
  // beside the old one. The offer is fetched beforehand, as it is not what is being tested.
  fs::permissions(dir_.path(), fs::perms(0555));
  // With root the lambda runs in a forked child, so the outcome travels back as text. The server
  // stays in the parent process, and its request log therefore still shows whether the archive was
  // asked for.
  std::string text = run_unprivileged([&] {
    auto ok = service_.download_and_install(rid);
    return ok ? std::string("installed") : ok.error();
  });
  // Restored before the expectations, so the temporary directory can be cleaned up whatever they
  // find.
  fs::permissions(dir_.path(), fs::perms(0755));
  EXPECT_NE(text.find("is not writable"), std::string::npos) << text;
  EXPECT_FALSE(archive_requested());
  expect_old_installation_untouched();
}

TEST_F(UpdaterServiceTest, VerifiesTheServerCertificate) {
  publish("0.2.0", *release_key_);
  UpdaterSettings s = settings();
  s.ca_file.clear();  // the system store does not know the test CA
  auto record = UpdaterService(s).check();
  ASSERT_FALSE(record.has_value());
  // Matching the word makes sure the refusal is about the certificate and not, say, a failed
  // connection.
  EXPECT_NE(record.error().find("certificate"), std::string::npos) << record.error();
}

}  // namespace
}  // namespace kelvo::updater::test
