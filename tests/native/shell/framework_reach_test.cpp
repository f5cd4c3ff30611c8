// The permission table against what the pages really call: every framework
// operation the interface's sources name is allowed in both windows and
// reaches a handler; everything else gets a clear answer, never silence. And
// the declared operations against their handlers and their declared results.
#include "shell/context.h"
#include "shell/framework_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace kelvo::platform {
namespace {

// A window that only has a label. The actions do nothing and the questions have fixed answers of
// the right type, so a handler can run to its end without a desktop.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {}
  void hide() override {}
  void unminimize() override {}
  void minimize() override {}
  void show_minimized() override {}
  void set_skip_taskbar(bool) override {}
  void focus() override {}
  void set_always_on_top(bool) override {}
  void start_dragging() override {}
  bool is_visible() const override { return true; }
  bool is_always_on_top() const override { return false; }
  bool is_decorated() const override { return true; }
  bool is_resizable() const override { return false; }
  bool is_focused() const override { return true; }
  bool is_minimized() const override { return false; }
  bool is_maximized() const override { return false; }
  std::string title() const override { return "Kelvo Time"; }
  std::pair<int, int> inner_size() const override { return {380, 520}; }
  std::pair<int, int> outer_position() const override { return {0, 0}; }
  double scale_factor() const override { return 1; }

 private:
  std::string label_;
};

// Accepts whatever it is asked to show, so a tray operation fails here only through its handler or
// its arguments.
class FakeTray final : public Tray {
 public:
  std::expected<void, std::string> set_tooltip(const std::string&) override { return {}; }
  std::expected<void, std::string> set_title(const std::string&) override { return {}; }
  std::expected<void, std::string> set_visible(bool) override { return {}; }
  void set_checked(std::string_view, bool) override {}
};

// Finds no update and therefore cannot install one. Its install always ends in an error, which the
// test of the declared results has to allow for.
class FakeUpdater final : public UpdaterPort {
 public:
  CommandReply check() override { return nullptr; }
  CommandReply download_and_install(std::int64_t) override { return std::unexpected(std::string("no update")); }
};

// Records what the operations asked of the desktop, and does nothing.
class FakeApp final : public Application {
 public:
  // The pointer leads into this object's own array and is valid as long as the app is. Any label
  // other than the two known ones gives null, which is how an operation on a missing window is
  // tested.
  Window* find_window(std::string_view label) override {
    for (auto& w : windows_)
      if (w.label() == label) return &w;
    return nullptr;
  }
  std::vector<Window*> windows() override { return {&windows_[0], &windows_[1]}; }
  void create_window(const WindowOptions&) override {}
  std::expected<Tray*, std::string> create_tray(const TraySpec&) override { return &tray_; }
  // Only the id "main" has a tray; any other id is answered as unknown.
  Tray* tray_by_id(std::string_view id) override { return id == "main" ? &tray_ : nullptr; }
  void remove_tray(std::string_view) override {}
  bool tray_host_present() const override { return true; }
  bool started_in_background() const override { return false; }
  bool can_keep_windows_on_top() const override { return true; }
  void watch_folder(const std::filesystem::path&, std::function<void()>) override {}
  void emit(std::string_view, const nlohmann::json&, std::optional<std::string_view>) override {}
  std::vector<std::string> current_deep_links() const override { return {}; }
  std::vector<std::string> take_page_actions() override { return {}; }
  std::expected<void, std::string> open_external(const std::string&) override { return {}; }
  bool notifications_available() override { return true; }
  std::expected<void, std::string> notify(const std::string& title, const std::string&,
                                          std::span<const NotificationAction> actions) override {
    // The span only borrows the actions from the caller, so they are copied into a vector that can
    // still be read after the call.
    notified.emplace_back(title, std::vector(actions.begin(), actions.end()));
    return {};
  }
  void exit(int) override {}
  void restart() override {}
  // Runs the work at once, on the calling thread, and hands the result over before returning. The
  // tests can therefore count the replies as soon as the call is back, without waiting.
  void run_in_background(std::function<CommandReply()> work, std::function<void(CommandReply)> on_done) override {
    on_done(work());
  }
  std::optional<ProxyCredentials> proxy_credentials(const std::string&, bool, bool) override { return std::nullopt; }
  void sign_in_to_proxy(const std::string&) override {}

  // One entry for each notification, in the order they were sent: its title and its buttons. The
  // body is not kept.
  std::vector<std::pair<std::string, std::vector<NotificationAction>>> notified;

 private:
  FakeWindow windows_[2]{FakeWindow("main"), FakeWindow("mini-timer")};
  FakeTray tray_;
};

const AppContext& context() {
  // Built once and shared, because the permissions in it are the same for each of the many calls
  // made below.
  static const AppContext ctx = *build_context();
  return ctx;
}

// Every "plugin:SERVICE|OP" the interface's own sources name (tests excluded).
std::set<std::string> operations_the_pages_use() {
  // The name must be a complete literal between quotes or backticks; one put together while the
  // page runs is not found. From 'plugin:window|show' the group captures "window|show".
  const std::regex name(R"(['"`]plugin:([a-z-]+\|[a-z_]+)['"`])");
  std::set<std::string> used;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KELVO_WEB_SOURCE_DIR)) {
    const auto path = entry.path().string();
    // Installed packages and built output would add names that the interface's own sources do not
    // use.
    if (path.find("node_modules") != std::string::npos || path.find("/dist/") != std::string::npos) continue;
    if (!entry.is_regular_file() || path.find(".test.") != std::string::npos) continue;
    const auto ext = entry.path().extension();
    if (ext != ".ts" && ext != ".tsx") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The set keeps one copy of a name used in several places. A default-made iterator marks the
    // end of the matches.
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) used.insert((*it)[1]);
  }
  return used;
}

std::pair<std::string, std::string> split(const std::string& service_op) {
  // Cuts at the first bar, so "window|show" becomes the pair "window" and "show".
  const auto bar = service_op.find('|');
  return {service_op.substr(0, bar), service_op.substr(bar + 1)};
}

// One call, with the arguments the pages pass; the reply must come exactly once.
CommandReply call(const std::string& window, const std::string& service_op) {
  // A new app and new operations for each call, so nothing one operation changes can reach the
  // next.
  FakeApp app;
  FrameworkOps ops(app, context().permissions, "Kelvo Time", "0.1.0", "com.norrel.kelvo-time");
  ops.set_updater(std::make_shared<FakeUpdater>());
  const auto [service, op] = split(service_op);
  // One set of arguments serves all operations, each taking what it declares. The outer label
  // names the calling window, while the one inside options is that of a window that does not exist
  // yet.
  const nlohmann::json args = {{"label", window}, {"url", "https://norrel.example/time"}, {"event", "e"},
                               {"options", {{"label", "other"}, {"title", "t"}, {"body", "b"}}}};
  int replies = 0;
  CommandReply answer = nullptr;
  // The callback writes to locals by reference, which holds because the fake app finishes
  // background work before call() returns.
  ops.call(window, service, op, args, [&](CommandReply r) {
    ++replies;
    answer = std::move(r);
  });
  EXPECT_EQ(replies, 1) << service_op;
  return answer;
}

TEST(FrameworkReach, EveryOperationThePagesUseIsAllowedAndHandledInBothWindows) {
  const auto used = operations_the_pages_use();
  // Without this floor, a wrong source directory would give an empty set and the loop below would
  // pass without checking anything.
  ASSERT_GE(used.size(), 10u) << "the interface's sources were not found in " << KELVO_WEB_SOURCE_DIR;
  for (const auto& service_op : used) {
    for (const std::string window : {"main", "mini-timer"}) {
      EXPECT_TRUE(context().permissions.check(window, true, "plugin:" + service_op).has_value())
          << service_op << " in " << window;
      const auto answer = call(window, service_op);
      // An error as such is accepted, since the fakes cannot carry out everything. What must not
      // happen is the answer that no handler exists.
      if (!answer) {
        EXPECT_EQ(answer.error().find("not supported"), std::string::npos) << service_op << ": " << answer.error();
      }
    }
  }
}

TEST(FrameworkReach, AnyOtherOperationIsRefusedWithItsName) {
  const auto used = operations_the_pages_use();
  for (const char* service_op : {"window|close", "window|destroy", "shell|execute", "fs|read_file", "os|platform",
                                 "http|fetch", "window|set_size"}) {
    // Makes sure the list is still right: if a page starts to use one of these operations, the
    // test stops here and not at a puzzling permission error.
    ASSERT_FALSE(used.contains(service_op)) << service_op;
    // The table is asked with the "plugin:" prefix, but the message names the operation without
    // it.
    const auto refused = context().permissions.check("main", true, std::string("plugin:") + service_op);
    ASSERT_FALSE(refused) << service_op;
    EXPECT_EQ(refused.error(),
              std::string(service_op) + " not allowed: the operation is not in the window's permission table");
  }
  // Allowed in the table but carried out by no handler: a clear answer naming it.
  const auto unhandled = call("main", "menu|popup");
  ASSERT_FALSE(unhandled);
  EXPECT_EQ(unhandled.error(), "menu|popup is not supported on this platform");
}

TEST(FrameworkReach, TheDeclaredOperationsAgreeWithTheHandlers) {
  // Comparing with an empty list, and not just testing for one, makes a failure print the problems
  // themselves.
  EXPECT_EQ(FrameworkOps::table_problems(), std::vector<std::string>{});
  EXPECT_GE(FrameworkOps::declared().size(), 50u);
}

// Arguments of the declared types, with values each operation accepts.
nlohmann::json arguments_for(const std::vector<ArgSpec>& specs, const std::string& window) {
  nlohmann::json args = nlohmann::json::object();
  for (const auto& arg : specs) {
    // An argument with nested fields is filled in by the same function. The name "extra" is passed
    // down so that a label in there is that of a new window, not of one of the two that exist.
    if (!arg.fields.empty()) {
      args[arg.name] = arguments_for(arg.fields, "extra");
      continue;
    }
    switch (arg.type) {
      // Apart from a url, which needs a real address, each string gets the window's label. A label
      // argument thus names a window the fake app can find.
      case ArgType::string: args[arg.name] = arg.name == "url" ? "https://norrel.example/time" : window; break;
      case ArgType::boolean: args[arg.name] = true; break;
      case ArgType::integer: args[arg.name] = 1; break;
      case ArgType::number: args[arg.name] = 100; break;
      case ArgType::array: args[arg.name] = nlohmann::json::array(); break;
      // The types without a case of their own are given as null.
      default: args[arg.name] = nullptr;
    }
  }
  return args;
}

TEST(FrameworkReach, EveryDeclaredOperationAnswersOnceInItsDeclaredKinds) {
  for (const auto& spec : FrameworkOps::declared()) {
    // Each operation is tried from both windows, since an answer may depend on which one is
    // calling.
    for (const std::string window : {"main", "mini-timer"}) {
      FakeApp app;
      FrameworkOps ops(app, context().permissions, "Kelvo Time", "0.1.0", "com.norrel.kelvo-time");
      ops.set_updater(std::make_shared<FakeUpdater>());
      const auto [service, op] = split(spec.name);
      int replies = 0;
      CommandReply answer = nullptr;
      // The arguments are built from the operation's own declaration, so an operation added to the
      // table is tested here without a change to this file.
      ops.call(window, service, op, arguments_for(spec.args, window), [&](CommandReply r) {
        ++replies;
        answer = std::move(r);
      });
      EXPECT_EQ(replies, 1) << spec.name;
      // Stands after the reply count, so this operation too must answer exactly once; only its
      // error is let through.
      if (spec.name == "updater|download_and_install") continue;  // the fake has no update to install
      ASSERT_TRUE(answer.has_value()) << spec.name << " from " << window << ": " << answer.error();
      // A kind missing from the declaration fails here even when the handler itself succeeded, so
      // the two have to be changed together.
      EXPECT_TRUE(reply_fits(spec, *answer)) << spec.name << " answered " << answer->dump();
    }
  }
}

// The permission table allows window operations no handler carries out: they
// still name their window first, as every window operation does.
TEST(FrameworkReach, AnUnhandledWindowOperationNamesItsWindowFirst) {
  FakeApp app;
  FrameworkOps ops(app, context().permissions, "Kelvo Time", "0.1.0", "com.norrel.kelvo-time");
  auto answer = [&](const nlohmann::json& args) {
    CommandReply got = nullptr;
    // The call comes from "mini-timer", which exists in the fake app, so the window is found
    // whenever the arguments do not name another.
    ops.call("mini-timer", "window", "available_monitors", args, [&](CommandReply r) { got = std::move(r); });
    return got.error();
  };
  // The label is looked up before the operation is, so the missing window is reported and the
  // missing handler is not.
  EXPECT_EQ(answer({{"label", "gone"}}), "window not found: gone");
  EXPECT_EQ(answer(nlohmann::json::object()), "window|available_monitors is not supported on this platform");
  // A label that is not a string counts as not given, and the calling window is used.
  EXPECT_EQ(answer({{"label", 5}}), "window|available_monitors is not supported on this platform");
}

// A notification's buttons reach the desktop as the page gave them; a record
// that is not a named action with a label is left out, the notification not.
TEST(FrameworkReach, NotificationButtonsPassThroughAndMalformedOnesAreLeftOut) {
  FakeApp app;
  FrameworkOps ops(app, context().permissions, "Kelvo Time", "0.1.0", "com.norrel.kelvo-time");
  // Of the six records only the first and the last are complete. The others have an empty action,
  // no label, a bare string in place of an object, and a number as the action.
  const auto buttons = nlohmann::json::parse(R"([
    {"action": "start-timer", "label": "Start timer"}, {"action": "", "label": "Nameless"},
    {"action": "quit"}, "open", {"action": 3, "label": "Three"}, {"action": "open", "label": "Open Kelvo Time"}])");
  const nlohmann::json with_buttons = {{"options", {{"title", "Kelvo Time"}, {"body", "b"}, {"actions", buttons}}}};
  // Here the actions are a string and not a list, so there is no record to read at all.
  const nlohmann::json plain = {{"options", {{"title", "Plain"}, {"body", "b"}, {"actions", "start-timer"}}}};
  for (const auto* args : {&with_buttons, &plain})
    ops.call("main", "notification", "notify", *args, [](CommandReply r) { EXPECT_TRUE(r.has_value()); });
  // Both notifications must have arrived before the entries are read by position; it also shows
  // that the bad buttons cost neither of them its notification.
  ASSERT_EQ(app.notified.size(), 2u);
  const auto& [title, actions] = app.notified[0];
  EXPECT_EQ(title, "Kelvo Time");
  std::vector<std::string> given;
  for (const auto& a : actions) given.push_back(a.action + " " + a.label);
  // The two complete records remain, in the order the page gave them.
  EXPECT_EQ(given, (std::vector<std::string>{"start-timer Start timer", "open Open Kelvo Time"}));
  // Actions of the wrong type leave the notification without buttons.
  EXPECT_TRUE(app.notified[1].second.empty());
}

}  // namespace
}  // namespace kelvo::platform
