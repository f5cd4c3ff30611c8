/*
 * Builds small tar.gz archives in memory, hands them to unpack_tar_gz with an existing destination
 * folder and checks what reached the disk. One test unpacks a good archive, one runs a table of
 * entries that must be refused, and one passes bytes that are no archive. A refusal comes back as
 * a value holding an error text, so the tests look for a fragment of that text.
 */
#include "updater/archive_unpack.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kelvo::updater::test {
namespace {

using K = TarEntry::Kind;

TEST(ArchiveUnpack, UnpacksFilesModesAndInnerLinks) {
  TempDir dir;
  fs::path dest = dir / "tree";
  fs::create_directory(dest);
  // A symlink target counts from the link's own folder, a hard link target from the archive root:
  // "libk.so.1" beside lib/libk.so, but "lib/libk.so.1" for share/copy. The target of lib/sub/link
  // does not exist, and the archive is still accepted.
  auto ok = unpack_tar_gz(make_tar_gz({{"./bin/kelvo-time", K::file, "#!/bin/sh\n", 0755},
                                       {"lib/libk.so.1", K::file, "lib", 0644},
                                       {"lib/libk.so", K::symlink, "libk.so.1"},
                                       {"lib/sub/link", K::symlink, "deeper/x"},
                                       {"share/copy", K::hardlink, "lib/libk.so.1"}}),
                          dest);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(read_file(dest / "bin/kelvo-time"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(dest / "bin/kelvo-time").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(dest / "lib/libk.so"), "libk.so.1");
  EXPECT_EQ(read_file(dest / "lib/libk.so"), "lib");
  EXPECT_EQ(read_file(dest / "share/copy"), "lib");
}

TEST(ArchiveUnpack, RefusesEntriesThatLeaveTheTree) {
  struct Case {
    const char* name;
    TarEntry entry;
    const char* error;
  } cases[] = {
      {"absolute path", {"/tmp/kelvo-evil", K::file, "x"}, "is absolute"},
      {"dot-dot", {"../evil", K::file, "x"}, "leaves the installation directory"},
      {"inner dot-dot", {"bin/../../evil", K::file, "x"}, "leaves the installation directory"},
      {"absolute link", {"bin/evil", K::symlink, "/etc/passwd"}, "points to an absolute path"},
      {"link upwards", {"bin/evil", K::symlink, "../../outside"}, "points outside"},
      {"link via dot-dot", {"bin/evil", K::symlink, "a/../.."}, "points outside"},
      {"hard link outside", {"bin/evil", K::hardlink, "../outside"}, "leaves the installation directory"},
      {"absolute hard link", {"bin/evil", K::hardlink, "/etc/passwd"}, "is absolute"},
      {"fifo", {"bin/pipe", K::fifo, ""}, "is not a file, directory or link"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path dest = dir / "tree";
    fs::create_directory(dest);
    // This file sits beside the tree, where both "../../outside" from bin/ and the hard link
    // "../outside" lead.
    write_file(dir / "outside", "keep");
    auto ok = unpack_tar_gz(make_tar_gz({{"bin/kelvo-time", K::file, "x", 0755}, c.entry}), dest);
    ASSERT_FALSE(ok.has_value()) << c.name;
    EXPECT_NE(ok.error().find(c.error), std::string::npos) << c.name << ": " << ok.error();
    EXPECT_FALSE(fs::exists(dir / "evil")) << c.name;
    // symlink_status looks at the link itself; a plain exists() follows it and would miss a
    // dangling one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "bin/evil"))) << c.name;
    EXPECT_EQ(read_file(dir / "outside"), "keep") << c.name;
  }
  EXPECT_FALSE(fs::exists("/tmp/kelvo-evil"));
}

TEST(ArchiveUnpack, RefusesDataThatIsNotATarGz) {
  TempDir dir;
  auto ok = unpack_tar_gz("definitely not an archive", dir.path());
  ASSERT_FALSE(ok.has_value());
  EXPECT_NE(ok.error().find("archive: "), std::string::npos) << ok.error();
}

}  // namespace
}  // namespace kelvo::updater::test
