/*
 * Runs install_release, confirm_started and recover on a small fake installation and checks which
 * tree ends up where. An update puts the new tree in place and keeps the old one beside it as the
 * ".previous" folder; confirm_started then deletes that copy, while recover brings it back if the
 * installation lost its executable. The marker file decides which folders these calls may replace
 * or delete. After most steps the tests also look for stray staging folders in the parent folder.
 */
#include "updater/install_swap.h"

#include <gtest/gtest.h>

#include "updater/installation_guard.h"

#include <algorithm>

#include "test_support.h"

namespace kelvo::updater::test {
namespace {

using K = TarEntry::Kind;

// Names in `dir` besides the installation and the kept old tree: staging leftovers.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "kelvo-time" && n != "kelvo-time.previous") names.push_back(n);
  }
  return names;
}

// The installation is a subfolder of dir_, so that the kept tree and the staging folders land
// beside it inside the same temp folder. dir_ must stay declared before install_, whose
// initializer uses it.
class InstallSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(install_ / "bin/kelvo-time", "#!/bin/sh\necho 0.1.0\n", fs::perms(0755));
    // A file that no release archive of these tests contains: wherever it turns up, that is the
    // old tree.
    write_file(install_ / "old-only.txt", "old");
    write_marker(install_).value();  // as install.sh leaves it
  }
  TempDir dir_;
  fs::path install_ = dir_ / "kelvo-time";
};

TEST_F(InstallSwap, SwapsInTheNewTreeAndKeepsTheOldUntilConfirmed) {
  auto ok = install_release(release_archive("0.2.0"), install_);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(read_file(install_ / "share/kelvo-time/VERSION"), "0.2.0");
  EXPECT_FALSE(fs::exists(install_ / "old-only.txt"));
  // The old tree moves as a whole and is not merged: its own file is gone from the installation
  // and present in the kept copy.
  EXPECT_EQ(read_file(previous_dir(install_) / "old-only.txt"), "old");
  EXPECT_TRUE(leftovers(dir_.path()).empty());

  ASSERT_TRUE(confirm_started(install_).has_value());
  EXPECT_FALSE(fs::exists(previous_dir(install_)));
  EXPECT_EQ(read_file(install_ / "share/kelvo-time/VERSION"), "0.2.0");
}

TEST_F(InstallSwap, ANewUpdateReplacesAnOlderKeptTree) {
  ASSERT_TRUE(install_release(release_archive("0.2.0"), install_).has_value());
  ASSERT_TRUE(install_release(release_archive("0.3.0"), install_).has_value());
  EXPECT_EQ(read_file(install_ / "share/kelvo-time/VERSION"), "0.3.0");
  // Without a confirm_started between the updates, the second one drops the kept 0.1.0 tree and
  // keeps 0.2.0, so one step back remains possible.
  EXPECT_EQ(read_file(previous_dir(install_) / "share/kelvo-time/VERSION"), "0.2.0");
}

TEST_F(InstallSwap, RefusesAFolderInstallShDidNotMake) {
  // Everything else about the folder stays valid, so the refusal can come from the missing marker
  // alone.
  fs::remove(install_ / kMarkerName);
  auto unmarked = install_release(release_archive("0.2.0"), install_);
  ASSERT_FALSE(unmarked.has_value());
  EXPECT_NE(unmarked.error().find("update Kelvo Time through the package manager or reinstall it"),
            std::string::npos) << unmarked.error();
  EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");

  fs::remove_all(install_);  // nothing there to update
  EXPECT_FALSE(install_release(release_archive("0.2.0"), install_).has_value());
  EXPECT_FALSE(fs::exists(install_));
  EXPECT_TRUE(leftovers(dir_.path()).empty());
}

TEST_F(InstallSwap, TheNewTreeCarriesTheMarkerForTheNextUpdate) {
  ASSERT_TRUE(install_release(release_archive("0.2.0"), install_).has_value());
  EXPECT_TRUE(has_marker(install_));
  // The kept tree needs its marker too: without one, confirm_started would not delete it and
  // recover would not put it back.
  EXPECT_TRUE(has_marker(previous_dir(install_)));
}

// A ".previous" folder someone else put there is never deleted nor swapped in.
TEST_F(InstallSwap, LeavesAPreviousFolderWithoutTheMarkerAlone) {
  write_file(previous_dir(install_) / "bin/kelvo-time", "#!/bin/sh\necho theirs\n", fs::perms(0755));
  auto installed = install_release(release_archive("0.2.0"), install_);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("was not made by the updater"), std::string::npos) << installed.error();
  EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");

  // Leaving the foreign folder in place counts as success here, not as an error.
  ASSERT_TRUE(confirm_started(install_).has_value());
  // A missing executable is what makes recover reach for the kept tree. Here that tree has no
  // marker, so the damaged installation stays as it is and the call still succeeds.
  fs::remove(install_ / "bin/kelvo-time");
  ASSERT_TRUE(recover(install_).has_value());
  EXPECT_EQ(read_file(previous_dir(install_) / "bin/kelvo-time"), "#!/bin/sh\necho theirs\n");
  EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");
  EXPECT_TRUE(leftovers(dir_.path()).empty());
}

TEST_F(InstallSwap, RecoverKeepsFoldersThatOnlyLookLikeStaging) {
  // The name starts like a staging folder's, but the folder has content and no marker, so recover
  // must not delete it.
  write_file(dir_ / "kelvo-time.staging-mine/notes.txt", "mine");
  ASSERT_TRUE(recover(install_).has_value());
  EXPECT_EQ(read_file(dir_ / "kelvo-time.staging-mine/notes.txt"), "mine");
}

TEST_F(InstallSwap, RefusesAnArchiveWithoutUsableExecutableAndLeavesTheOldTree) {
  // The third archive holds a usable executable followed by a refused entry, so a failure after
  // part of the unpacking must also leave nothing behind.
  const std::string archives[] = {
      make_tar_gz({{"kelvo-time-0.2.0/bin/kelvo-time", K::file, "x", 0755}}),  // wrong root
      make_tar_gz({{"bin/kelvo-time", K::file, "x", 0644}}),                   // not executable
      make_tar_gz({{"bin/kelvo-time", K::file, "x", 0755}, {"../evil", K::file, "x"}}),
  };
  for (const auto& archive : archives) {
    auto ok = install_release(archive, install_);
    EXPECT_FALSE(ok.has_value());
    EXPECT_EQ(read_file(install_ / "bin/kelvo-time"), "#!/bin/sh\necho 0.1.0\n");
    EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");
    // No kept tree may appear after a failed update; a later recover or confirm_started would
    // otherwise act on it.
    EXPECT_FALSE(fs::exists(previous_dir(install_)));
    EXPECT_TRUE(leftovers(dir_.path()).empty());
  }
}

TEST_F(InstallSwap, RecoverPutsTheOldTreeBackAfterAnInterruptedSwap) {
  ASSERT_TRUE(install_release(release_archive("0.2.0"), install_).has_value());
  // Interrupted while the new tree was missing or incomplete; a staging
  // directory of that attempt is left over.
  fs::remove(install_ / "bin/kelvo-time");
  fs::create_directory(dir_ / "kelvo-time.staging-abc123");
  write_marker(dir_ / "kelvo-time.staging-abc123").value();
  // An interruption can fall between making the folder and marking it. This one is empty, unlike
  // the unmarked folder with notes.txt in the test above, and recover removes it.
  fs::create_directory(dir_ / "kelvo-time.staging-def456");  // made, not yet marked
  ASSERT_TRUE(recover(install_).has_value());
  EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");
  EXPECT_FALSE(fs::exists(previous_dir(install_)));
  EXPECT_TRUE(leftovers(dir_.path()).empty());

  // The other interrupted state: the old tree has been moved aside and nothing stands in its
  // place.
  fs::rename(install_, previous_dir(install_));
  ASSERT_TRUE(recover(install_).has_value());
  EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");
}

TEST_F(InstallSwap, RecoverLeavesAWorkingInstallationAlone) {
  ASSERT_TRUE(install_release(release_archive("0.2.0"), install_).has_value());
  // The new tree has its executable, so recover changes nothing and the old tree keeps waiting for
  // confirm_started.
  ASSERT_TRUE(recover(install_).has_value());
  EXPECT_EQ(read_file(install_ / "share/kelvo-time/VERSION"), "0.2.0");
  EXPECT_EQ(read_file(previous_dir(install_) / "old-only.txt"), "old");
}

TEST_F(InstallSwap, RefusesAnUnwritableLocationWithAClearText) {
  // Swapping renames entries of the parent folder, so it is the parent that loses its write bits.
  // Root ignores them, hence the unprivileged run.
  fs::permissions(dir_.path(), fs::perms(0555));
  std::string text = run_unprivileged([&] {
    auto ok = install_release(release_archive("0.2.0"), install_);
    return ok ? std::string("installed") : ok.error();
  });
  // Write access has to return before TempDir's destructor, which could not empty the folder
  // without it unless run as root.
  fs::permissions(dir_.path(), fs::perms(0755));
  EXPECT_NE(text.find("cannot update the installation in " + install_.string()), std::string::npos) << text;
  EXPECT_NE(text.find("is not writable"), std::string::npos) << text;
  EXPECT_EQ(read_file(install_ / "old-only.txt"), "old");
  EXPECT_TRUE(leftovers(dir_.path()).empty());
}

}  // namespace
}  // namespace kelvo::updater::test
