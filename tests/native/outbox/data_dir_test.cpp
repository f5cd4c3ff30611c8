// Where the data directory is resolved from the environment, and how the
// agent's folders are kept private.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "shell/data_dir.h"
#include "temp_dir.h"

using kelvo::test::TempDir;

namespace {

// Sets or clears one variable for the scope of a test and restores it after.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~EnvOverride() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct DataDirCase {
  std::string name;
  std::optional<std::string> xdg_data_home, home;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DataDirCase& c, std::ostream* os) { *os << c.name; }

class DataDir : public testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, ResolvesFromEnvironment) {
  EnvOverride xdg("XDG_DATA_HOME", GetParam().xdg_data_home);
  EnvOverride home("HOME", GetParam().home);
  auto dir = kelvo::platform::application_data_dir("com.example.app");
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(dir->string(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDir,
    testing::Values(DataDirCase{"XdgSet", "/data/home", "/users/u", "/data/home/com.example.app"},
                    DataDirCase{"XdgUnset", std::nullopt, "/users/u", "/users/u/.local/share/com.example.app"},
                    DataDirCase{"XdgEmpty", "", "/users/u", "/users/u/.local/share/com.example.app"},
                    // A relative XDG value is invalid and must not land files under the cwd.
                    DataDirCase{"XdgRelative", "relative/dir", "/users/u", "/users/u/.local/share/com.example.app"}),
    [](const auto& info) { return info.param.name; });

// Where the desktop looks for autostart entries: the same rules for XDG_CONFIG_HOME.
TEST(ConfigDir, ResolvesFromEnvironment) {
  EnvOverride home("HOME", "/users/u");
  for (const auto& [value, expected] : {std::pair<std::optional<std::string>, std::string>{"/conf", "/conf"},
                                        {std::nullopt, "/users/u/.config"},
                                        {"", "/users/u/.config"},
                                        {"relative/conf", "/users/u/.config"}}) {
    EnvOverride xdg("XDG_CONFIG_HOME", value);
    auto dir = kelvo::platform::user_config_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_EQ(dir->string(), expected) << value.value_or("(unset)");
  }
}

}  // namespace

// The engine's folders hold the sign-in's web storage and cache.
TEST(PrivateDir, CreatedAndTightenedToTheOwnerAloneWhateverTheUmask) {
  using std::filesystem::perms;
  auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & perms::all; };
  TempDir dir;
  const mode_t old_umask = ::umask(022);
  auto fresh = kelvo::platform::make_private_dir(dir.path() / "cache" / "com.example.app");
  // As an earlier version left it, with the engine's folder inside.
  std::filesystem::create_directories(dir.path() / "old" / "webview");
  std::filesystem::permissions(dir.path() / "old", perms(0755));
  auto tightened = kelvo::platform::make_private_dir(dir.path() / "old");
  ::umask(old_umask);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  ASSERT_TRUE(tightened.has_value()) << tightened.error();
  EXPECT_EQ(mode(dir.path() / "cache" / "com.example.app"), perms(0700));
  EXPECT_EQ(mode(dir.path() / "old"), perms(0700));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "old" / "webview"));

  std::ofstream(dir.path() / "plain-file") << "x";
  std::filesystem::permissions(dir.path() / "plain-file", perms(0644));
  auto file = kelvo::platform::make_private_dir(dir.path() / "plain-file");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(mode(dir.path() / "plain-file"), perms(0644)) << "a file in the folder's place is left as it is";
}
