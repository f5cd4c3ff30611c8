// Start at login on real files: the entry's Exec line for paths that need
// quoting (checked by the distribution's own validator), paths no entry can
// start refused without a trace, what counts as on,
// the default after registration that never overrides a choice, an update's
// new path, and the commands the dashboard calls.
#include <stdio.h>

#include <fstream>
#include <sstream>

#include "agent/desktop_entry.h"
#include "services_fixture.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so tests that care about the difference
// check for existence separately.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders and replaces any earlier content. The temporary stream closes at the
// end of its statement, so the text is in the file before the caller goes on.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// desktop-file-validate's verdict: empty when the file passes, else its complaints.
std::string validate(const fs::path& path) {
  // Complaints on standard error are merged into the pipe so they can be returned. The single
  // quotes only hold for a path without an apostrophe, which is why entries are named after the
  // case and not after the program's path.
  const std::string command = "desktop-file-validate '" + path.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run desktop-file-validate";
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  // The number shown is the raw wait status, so an exit code of 1 appears as 256. Output from a
  // passing run is returned too, which means a mere warning also fails a test that expects "".
  return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

struct PathCase {
  std::string name, path, written;  // written: the program as it appears on the Exec line
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Needs the fixture only for its temporary directory; each case builds its own StartAtLogin around
// the path under test.
class ExecLine : public Services, public testing::WithParamInterface<PathCase> {};

// The written form, the program read back from it, and a file the validator accepts.
TEST_P(ExecLine, QuotesOnlyWhatNeedsItAndReadsBack) {
  const auto& c = GetParam();
  EXPECT_EQ(kelvo::desktop_entry::exec_argument(c.path), c.written);
  // The case name goes into the file name while the awkward path goes only into the content, so
  // the quoting under test cannot disturb the file handling.
  kelvo::StartAtLogin setting({dir / (c.name + ".desktop"), dir / "decided", c.path}, {"Kelvo Time", "Agent", "app"});
  ASSERT_TRUE(setting.set(true));
  const auto text = read(setting.files().entry);
  // The newlines on both sides make this match a complete line: nothing may stand before Exec= or
  // after --background.
  EXPECT_NE(text.find("\nExec=" + c.written + " --background\n"), std::string::npos) << text;
  const auto exec = kelvo::desktop_entry::value(text, "Exec");
  ASSERT_TRUE(exec);
  // Reading takes two steps, value() for the key's text and exec_program() for the program in it.
  // Together they must lead back to the exact path that was written.
  EXPECT_EQ(kelvo::desktop_entry::exec_program(*exec), c.path);
  // TryExec names the program alone, without the argument and without the quoting of the Exec
  // line.
  EXPECT_EQ(kelvo::desktop_entry::value(text, "TryExec"), c.path);
  EXPECT_EQ(validate(setting.files().entry), "");
  EXPECT_TRUE(setting.enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExecLine,
    testing::Values(PathCase{"Plain", "/usr/bin/kelvo-time", "/usr/bin/kelvo-time"},
                    PathCase{"Space", "/home/anna/My Apps/kelvo-time", R"("/home/anna/My Apps/kelvo-time")"},
                    // Inside the quotes \ " ` $ take a backslash; then every \ is doubled for the string value.
                    PathCase{"QuoteAndDollar", R"(/home/an"na/$x/kelvo-time)", R"("/home/an\\"na/\\$x/kelvo-time")"},
                    PathCase{"Backslash", R"(/home/a\b/kelvo-time)", R"("/home/a\\\\b/kelvo-time")"},
                    PathCase{"Apostrophe", "/home/o'neil/kelvo-time", R"("/home/o'neil/kelvo-time")"}),
    [](const auto& info) { return info.param.name; });

// The writer itself, for any argument: a carriage return is escaped inside quotes, never written raw.
TEST(ExecArgument, WritesLineBreaksAndPercentsEscaped) {
  using kelvo::desktop_entry::exec_argument;
  EXPECT_EQ(exec_argument("/a\rb/kelvo-time"), R"("/a\rb/kelvo-time")");
  EXPECT_EQ(exec_argument("/a\nb/kelvo-time"), R"("/a\nb/kelvo-time")");
  // A percent sign starts a field code on an Exec line, so a literal one is written twice. It does
  // not by itself call for quotes.
  EXPECT_EQ(exec_argument("/a%b/kelvo-time"), "/a%%b/kelvo-time");
}

// The why field is the reason that follows kUnusablePath and a colon in the refusal.
struct UnusableCase {
  std::string name, path, why;
};
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusablePath : public Services, public testing::WithParamInterface<UnusableCase> {};

// Paths no entry can start in every session (GLib drops a %, dex reads escapes
// as text, GLib refuses bytes that are not UTF-8): on is refused and nothing
// changes; off still works.
TEST_P(UnusablePath, OnIsRefusedAndNothingChanges) {
  const auto& c = GetParam();
  const std::string refusal = std::string(kelvo::kUnusablePath) + ": " + c.why;
  kelvo::StartAtLogin setting({dir / "autostart/app.desktop", dir / "decided", c.path}, {"Kelvo Time", "Agent", "app"});
  // usable() gives the same refusal without trying to change anything, so a caller can ask first.
  EXPECT_EQ(setting.usable(), std::unexpected(refusal));
  EXPECT_EQ(setting.set(true), std::unexpected(refusal));
  EXPECT_FALSE(fs::exists(setting.files().entry));
  // This has to be checked before set(false) below, since switching off is a choice that may be
  // recorded.
  EXPECT_FALSE(fs::exists(setting.files().decided)) << "the refused choice is not remembered";
  EXPECT_FALSE(setting.enabled());
  // The default must refuse as well; otherwise registration could write an entry that set(true)
  // would not.
  EXPECT_EQ(setting.enable_by_default(), std::unexpected(refusal));
  EXPECT_FALSE(fs::exists(setting.files().entry));
  EXPECT_TRUE(setting.set(false));

  const std::string before = "[Desktop Entry]\nType=Application\nName=Kelvo Time\nExec=/old/kelvo-time --background\n";
  // Written only now because switching off removes the entry. The old program path is a usable
  // one, so the refusal can only come from the new path.
  write(setting.files().entry, before);
  EXPECT_EQ(setting.point_at(c.path), std::unexpected(refusal));
  EXPECT_EQ(read(setting.files().entry), before) << "an update to such a path leaves the entry as it was";
}

// In NotUtf8 the byte E9 would have to be followed by continuation bytes, but a slash comes next.
// The slash also ends the hex escape, which would otherwise take in further hex digits.
INSTANTIATE_TEST_SUITE_P(
    Paths, UnusablePath,
    testing::Values(UnusableCase{"Percent", "/home/anna/100%/kelvo-time", "it holds a %"},
                    UnusableCase{"PercentAsFieldCode", "/home/anna/%u/kelvo-time", "it holds a %"},
                    UnusableCase{"CarriageReturn", "/home/anna/a\rb/kelvo-time", "it holds a control character"},
                    UnusableCase{"LineBreak", "/home/anna/a\nb/kelvo-time", "it holds a control character"},
                    UnusableCase{"Tab", "/home/anna/a\tb/kelvo-time", "it holds a control character"},
                    UnusableCase{"NotUtf8", "/home/anna/caf\xe9/kelvo-time", "it is not UTF-8"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Services, AnUnusablePathIsAnErrorReplyAndTheSwitchStaysOff) {
  kelvo::StartAtLogin setting({dir / "autostart/app.desktop", dir / "decided", "/home/anna/100%/kelvo-time"},
                              {"Kelvo Time", "Agent", "app"});
  // The local setting takes the place of the fixture's own for the calls below, so it must stay
  // alive until the last of them.
  services.start_at_login = &setting;
  auto reply = call("set_start_at_login", {{"enabled", true}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), std::string(kelvo::kUnusablePath) + ": it holds a %");
  // Asking for the state still works with an unusable path: it answers false, not an error.
  EXPECT_EQ(call("get_start_at_login"), json(false));
}

struct StateCase {
  std::string name, body;  // the entry's text, or "" for no entry
  bool on;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class EntryState : public Services, public testing::WithParamInterface<StateCase> {};

TEST_P(EntryState, OnIsAnEntryNotHiddenNorDisabled) {
  // An empty body means that no file is written at all, not that an empty one is.
  if (!GetParam().body.empty()) write(start_at_login->files().entry, GetParam().body);
  EXPECT_EQ(start_at_login->enabled(), GetParam().on);
  // The command must agree with the object it asks, so both are checked on the same file.
  EXPECT_EQ(call("get_start_at_login"), json(GetParam().on));
}

// Ends in a newline so that a case can append further keys or a group. Its program is not the
// fixture's kAgent, so the Plain case also shows that an entry for another path counts as on.
const std::string kHead = "[Desktop Entry]\nType=Application\nName=Kelvo Time\nExec=/usr/bin/kelvo-time --background\n";

// Spaces around the equals sign are allowed, a commented key has no effect, and Hidden counts only
// inside the [Desktop Entry] group.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryState,
    testing::Values(StateCase{"NoEntry", "", false},
                    StateCase{"Plain", kHead, true},
                    StateCase{"Hidden", kHead + "Hidden=true\n", false},
                    StateCase{"HiddenSpaced", kHead + "Hidden = true\n", false},
                    StateCase{"NotHidden", kHead + "Hidden=false\n", true},
                    StateCase{"GnomeDisabled", kHead + "X-GNOME-Autostart-enabled=false\n", false},
                    StateCase{"GnomeEnabled", kHead + "X-GNOME-Autostart-enabled=true\n", true},
                    StateCase{"HiddenCommentedOut", kHead + "#Hidden=true\n", true},
                    StateCase{"HiddenInAnotherGroup", kHead + "[Desktop Action open]\nHidden=true\n", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(Services, DefaultTurnsItOnOnceAndNeverOverAChoice) {
  int changes = 0;
  services.start_at_login_changed = [&] { ++changes; };
  // The reply tells whether this call turned the setting on, not whether it is on: the second call
  // answers false while the entry still exists.
  EXPECT_EQ(call("start_at_login_by_default"), json(true));
  EXPECT_EQ(read(start_at_login->files().entry), start_at_login->entry_text());
  EXPECT_EQ(call("get_start_at_login"), json(true));
  EXPECT_EQ(call("start_at_login_by_default"), json(false)) << "only the first registration";

  // Unlike the default, setting a choice replies with the resulting state, so false here is a
  // success.
  EXPECT_EQ(call("set_start_at_login", {{"enabled", false}}), json(false));
  EXPECT_FALSE(fs::exists(start_at_login->files().entry)) << "off removes the entry: every session honours that";
  EXPECT_EQ(call("start_at_login_by_default"), json(false));
  EXPECT_FALSE(fs::exists(start_at_login->files().entry)) << "the user's off stands";
  EXPECT_EQ(call("set_start_at_login", {{"enabled", true}}), json(true));
  // The five are three calls for the default and two for a choice; the get does not count. The
  // callback therefore runs even when the default left everything as it was.
  EXPECT_EQ(changes, 5);
}

TEST_F(Services, DefaultLeavesAnEntryMadeBeforeAsItIs) {
  write(start_at_login->files().entry, kHead + "X-GNOME-Autostart-enabled=false\n");
  // An entry that already exists counts as a choice, even one that is disabled, so the default
  // neither enables nor rewrites it.
  EXPECT_EQ(call("start_at_login_by_default"), json(false));
  EXPECT_EQ(read(start_at_login->files().entry), kHead + "X-GNOME-Autostart-enabled=false\n");
  // The decision is recorded although the entry was left alone, so the default counts as settled
  // from now on.
  EXPECT_TRUE(fs::exists(start_at_login->files().decided));
}

TEST_F(Services, AChoiceThatCannotBeRememberedChangesNothing) {
  // A plain file now has the name of the folder meant to hold the decided file, so creating that
  // folder must fail.
  write(dir / "data", "a file where the data folder should be");
  auto reply = call("set_start_at_login", {{"enabled", true}});
  ASSERT_FALSE(reply.has_value());
  // Only the start is compared, because the rest of the message comes from the system.
  EXPECT_TRUE(reply.error().starts_with("cannot create " + (dir / "data").string() + ": ")) << reply.error();
  // No entry may remain when the choice could not be stored; otherwise the agent would start at
  // login while the caller had been told that the change failed.
  EXPECT_FALSE(fs::exists(start_at_login->files().entry));
  EXPECT_EQ(call("get_start_at_login"), json(false));
}

TEST_F(Services, AnUpdateRepointsAnExistingEntryAndKeepsTheRest) {
  // false means that nothing was changed and is not an error. An update must not switch the
  // setting on for someone who has no entry.
  EXPECT_EQ(start_at_login->point_at("/new/bin/kelvo-time"), false) << "no entry: nothing to keep";
  EXPECT_FALSE(fs::exists(start_at_login->files().entry));

  // Holds what a careless rewrite would lose: a delay key, a disabled flag, and a second group
  // with an Exec line of its own.
  const std::string old = "[Desktop Entry]\nType=Application\nName=Kelvo Time\nExec=/old/bin/kelvo-time --background\n"
                          "X-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled=false\n\n[Other]\nExec=/keep\n";
  write(start_at_login->files().entry, old);
  EXPECT_EQ(start_at_login->point_at("/home/anna/My Apps/bin/kelvo-time"), true);
  const auto text = read(start_at_login->files().entry);
  // Only the first group's Exec changes. The TryExec it lacked goes at the end of that group,
  // before the blank line, and the Exec under [Other] stays as it was.
  EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Kelvo Time\n"
                  "Exec=\"/home/anna/My Apps/bin/kelvo-time\" --background\n"
                  "X-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled=false\n"
                  "TryExec=/home/anna/My Apps/bin/kelvo-time\n\n[Other]\nExec=/keep\n");
  EXPECT_FALSE(start_at_login->enabled()) << "the user's off stays off";
  // Pointing at the same path again reports no change and must not add a second TryExec.
  EXPECT_EQ(start_at_login->point_at("/home/anna/My Apps/bin/kelvo-time"), false);
  EXPECT_EQ(read(start_at_login->files().entry), text);
}

TEST_F(Services, KeepingWindowsOnTopIsWhatTheDesktopSays) {
  EXPECT_EQ(call("can_keep_windows_on_top"), json(true)) << "unknown counts as yes, as before";
  // Until this function is set the command answers true; once it is set, its result is passed on.
  services.can_keep_windows_on_top = [] { return false; };
  EXPECT_EQ(call("can_keep_windows_on_top"), json(false));
}

TEST(UnwiredStartAtLogin, IsAnErrorReply) {
  kelvo::CommandServices none;
  for (const char* name : {"get_start_at_login", "start_at_login_by_default"})
    EXPECT_EQ(kelvo::dispatch_command(none, "main", name, json::object())->error(), "start at login is not available");
}

}  // namespace
