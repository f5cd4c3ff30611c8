/*
 * Checks how the computer's display name is found. The parser pretty_host_name gets machine-info
 * text directly, while computer_name gets a file path, so a temporary file can drive it. Text
 * without a usable name parses to an empty string, and for such a file computer_name returns the
 * kernel host name.
 */
#include "shell/host_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

using kelvo::platform::computer_name;
using kelvo::platform::pretty_host_name;

TEST(HostName, ReadsThePrettyNameAsTheShellWould) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"PRETTY_HOSTNAME=\"Anna's Laptop\"\n", "Anna's Laptop"},
      {"PRETTY_HOSTNAME='Büro \"Nord\"'\n", "Büro \"Nord\""},
      {"PRETTY_HOSTNAME=Desk\\ 7\n", "Desk 7"},
      {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"", "say \"hi\""},
      {"# a comment\nCHASSIS=laptop\n  PRETTY_HOSTNAME = \"Lab PC\"  \r\nDEPLOYMENT=production\n", "Lab PC"},
      {"PRETTY_HOSTNAME=old\nPRETTY_HOSTNAME=new\n", "new"},
      {"PRETTY_HOSTNAME=\"  \"\n", ""},
      {"PRETTY_HOSTNAME=\n", ""},
      {"#PRETTY_HOSTNAME=commented\nICON_NAME=computer\n", ""},
      {"PRETTY_HOSTNAMES=other key\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_host_name(c.text), c.expected) << c.text;
}

TEST(HostName, FallsBackToTheKernelHostName) {
  char kernel[HOST_NAME_MAX + 1] = {};
  // One byte of the zeroed buffer is held back, so the name stays terminated even if gethostname
  // fills all the space offered.
  ASSERT_EQ(gethostname(kernel, sizeof kernel - 1), 0);
  const auto dir = std::filesystem::temp_directory_path() / ("kelvo-host-name-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "machine-info").string();

  EXPECT_EQ(computer_name(file), kernel) << "no machine-info file";
  // The temporary stream closes at the semicolon, so the text is on disk before computer_name
  // reads it.
  std::ofstream(file) << "CHASSIS=desktop\n";
  EXPECT_EQ(computer_name(file), kernel) << "no pretty name in it";
  std::ofstream(file) << "PRETTY_HOSTNAME=\"Front desk\"\n";
  EXPECT_EQ(computer_name(file), "Front desk");

  std::filesystem::remove_all(dir);
}
