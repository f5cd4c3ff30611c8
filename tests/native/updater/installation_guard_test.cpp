/*
 * Checks which folders check_owned accepts as an installation that an update may replace. A folder
 * passes if it holds the marker as a plain file and neither is nor contains the home folder, an
 * XDG folder or a system folder. The fixture points HOME into a temp folder and clears the XDG
 * variables, so the outcome does not depend on the account running the tests. The last test takes
 * the same rule through install_release, confirm_started and recover.
 */
#include "updater/installation_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "updater/install_swap.h"
#include "test_support.h"

namespace kelvo::updater::test {
namespace {

// Sets or clears environment variables for one test and restores them after.
class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // Only the first call for a name saves the old value. SetUp clears XDG_CONFIG_HOME and a test
    // sets it again; saving twice would restore the cleared state instead of the original.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  // An empty optional means the variable was not set before, so the destructor unsets it again.
  std::map<std::string, std::optional<std::string>> saved_;
};

class InstallationGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.string());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
      env_.set(name, std::nullopt);
    fs::create_directories(home_ / ".local/share/keyrings");
  }
  ScopedEnv env_;
  TempDir dir_;
  fs::path home_ = dir_ / "home";
};

TEST_F(InstallationGuard, RefusesFoldersThatAreOrHoldHomeXdgOrSystemFoldersEvenWhenMarked) {
  // Makes "elsewhere" a refused folder, because it now holds the configuration folder.
  env_.set("XDG_CONFIG_HOME", (dir_ / "elsewhere/config").string());
  // The temp folder is refused because it holds home. The last two entries are other spellings of
  // ~/.local: a trailing slash, and "opt/.." leading back up.
  const fs::path refused[] = {
      "/", "/usr", "/usr/local", "/usr/share", home_, home_ / ".local", home_ / ".local/share", dir_.path(),
      home_ / ".cache", dir_ / "elsewhere", home_ / ".local/", home_ / ".local/opt/..",
  };
  for (const auto& dir : refused) {
    // Folders inside the temp folder get a real marker, which proves that it does not override the
    // refusal. The system folders are left untouched.
    if (dir.string().starts_with(dir_.path().string())) {
      fs::create_directories(dir);
      ASSERT_TRUE(write_marker(dir).has_value());
    }
    auto ok = check_owned(dir);
    ASSERT_FALSE(ok.has_value()) << dir;
    EXPECT_NE(ok.error().find("update Kelvo Time through the package manager or reinstall it"), std::string::npos)
        << ok.error();
  }
}

TEST_F(InstallationGuard, AcceptsOnlyAFolderInstallShMarked) {
  const fs::path install = home_ / ".local/opt/kelvo-time";
  fs::create_directories(install / "bin");
  auto unmarked = check_owned(install);
  ASSERT_FALSE(unmarked.has_value());
  EXPECT_NE(unmarked.error().find("not made by install.sh"), std::string::npos) << unmarked.error();

  // A link named like the marker could point anywhere: only a plain file counts.
  fs::create_symlink(home_ / ".local/share/keyrings", install / kMarkerName);
  EXPECT_FALSE(check_owned(install).has_value());
  // The link has to go first, so that write_marker creates a plain file here.
  fs::remove(install / kMarkerName);

  ASSERT_TRUE(write_marker(install).has_value());
  auto ok = check_owned(install);
  EXPECT_TRUE(ok.has_value()) << ok.error();
}

TEST_F(InstallationGuard, ALinkToTheHomeFolderCountsAsTheHomeFolder) {
  fs::create_directories(dir_ / "links");
  fs::create_directory_symlink(home_, dir_ / "links/home-link");
  // With home itself marked, the marker is visible through the link too, so the refusal must come
  // from resolving the link.
  ASSERT_TRUE(write_marker(home_).has_value());
  EXPECT_FALSE(check_owned(dir_ / "links/home-link").has_value());
}

// The whole ~/.local swapped out by an update was the fault: an agent run
// from ~/.local/bin takes ~/.local for its installation.
TEST_F(InstallationGuard, NothingUnderLocalIsReplacedOrDeleted) {
  const fs::path local = home_ / ".local";
  write_file(local / "bin/kelvo-time", "#!/bin/sh\necho 0.1.0\n", fs::perms(0755));
  write_file(local / "share/keyrings/login.keyring", "keys");
  write_file(fs::path(local.string() + ".previous") / "someone-else.txt", "kept");
  // The marker makes ~/.local look like a proper installation; what protects it is the rule about
  // the folder itself.
  write_marker(local).value();

  auto installed = install_release(release_archive("0.2.0"), local);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("which an update never replaces"), std::string::npos) << installed.error();
  // confirm_started and recover report success for a refused folder and do nothing, so both the
  // keyring and the neighbouring ".previous" folder survive.
  EXPECT_TRUE(confirm_started(local).has_value());
  fs::remove(local / "bin/kelvo-time");  // what recover() would take for an interrupted swap
  EXPECT_TRUE(recover(local).has_value());

  EXPECT_EQ(read_file(local / "share/keyrings/login.keyring"), "keys");
  EXPECT_EQ(read_file(fs::path(local.string() + ".previous") / "someone-else.txt"), "kept");
  EXPECT_FALSE(fs::exists(local / "share/kelvo-time/VERSION"));
}

}  // namespace
}  // namespace kelvo::updater::test
