// The webview application layer as the agent sees it: windows with our pages,
// one tray item, events to pages, and the hooks the agent installs. The GTK
// backend lives in platform/linux; nothing here names a toolkit.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_reply.h"
#include "platform/proxy_credentials.h"
#include "platform/window_options.h"

namespace kelvo::platform {

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Window operations never report failure.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void minimize() = 0;
  // Maps the window minimised and without focus: it appears in the taskbar,
  // not over what the user is doing.
  virtual void show_minimized() = 0;
  // Whether the window has an entry in the desktop's taskbar.
  virtual void set_skip_taskbar(bool skip) = 0;
  virtual void focus() = 0;
  virtual void set_always_on_top(bool on_top) = 0;
  virtual void start_dragging() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual std::string title() const = 0;
  virtual std::pair<int, int> inner_size() const = 0;
  virtual std::pair<int, int> outer_position() const = 0;
  virtual double scale_factor() const = 0;
};

enum class MenuItemKind { normal, check, separator };

struct MenuItemSpec {
  std::string id;
  std::string text;
  MenuItemKind kind = MenuItemKind::normal;
  bool checked = false;  // check items only
};

struct TraySpec {
  std::string id;
  std::span<const std::uint8_t> icon_rgba;  // straight RGBA, icon_size × icon_size
  int icon_size = 32;
  std::string tooltip;
  std::string title;
  std::vector<MenuItemSpec> menu;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::expected<void, std::string> set_tooltip(const std::string& text) = 0;
  virtual std::expected<void, std::string> set_title(const std::string& text) = 0;
  virtual std::expected<void, std::string> set_visible(bool visible) = 0;
  // Shows a check item's state; choosing the item is reported as for any other.
  virtual void set_checked(std::string_view item_id, bool checked) = 0;
};

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };
struct TrayEvent {
  TrayEventKind kind;
  MouseButton button;
  ButtonState state;
};

// A button on a desktop notification: pressing it activates the application's
// action of that name, as `gapplication action` would.
struct NotificationAction {
  std::string action;
  std::string label;
};

enum class WindowEventKind { close_requested, focused, blurred };
enum class RunEventKind { ready, reopen, exit_requested };

class Application;

// The updater as the bridge sees it (blocking calls, run off the loop).
class UpdaterPort {
 public:
  virtual ~UpdaterPort() = default;
  virtual CommandReply check() = 0;  // null or the update record
  virtual CommandReply download_and_install(std::int64_t rid) = 0;
};

// The agent's hooks, installed before the loop starts.
struct Hooks {
  std::function<std::expected<void, std::string>(Application&)> setup;
  // A page's call of an agent command from the window labelled `window`;
  // nullopt: not one of the agent's commands.
  std::function<std::optional<CommandReply>(Application&, std::string_view window, std::string_view name,
                                            const nlohmann::json& args)>
      command;
  // Commands that block (the network, the keyring's prompt): the work to run
  // off the loop, or nullopt.
  std::function<std::optional<std::function<CommandReply()>>(Application&, std::string_view window,
                                                             std::string_view name, const nlohmann::json& args)>
      background_command;
  // Return true to cancel the event's default (a close request).
  std::function<bool(Application&, Window&, WindowEventKind)> window_event;
  std::function<void(Application&, RunEventKind)> run_event;
  std::function<void(Application&, const std::string& menu_id)> menu_event;
  std::function<void(Application&, const TrayEvent&)> tray_event;
  // A tray host came to or left the desktop after set-up.
  std::function<void(Application&, bool present)> tray_host_changed;
  std::shared_ptr<UpdaterPort> updater;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual Window* find_window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  // Creation is reported to pages with "window://created" or "window://error".
  virtual void create_window(const WindowOptions& options) = 0;
  virtual std::expected<Tray*, std::string> create_tray(const TraySpec& spec) = 0;
  virtual Tray* tray_by_id(std::string_view id) = 0;
  virtual void remove_tray(std::string_view id) = 0;
  // True while the desktop shows tray items; without a host the tray item
  // exists on the bus but no one can see or click it.
  virtual bool tray_host_present() const = 0;
  // Launched with --background (as at login): no window comes forward by itself.
  virtual bool started_in_background() const = 0;
  // Whether the desktop honours a window's request to stay above the others.
  virtual bool can_keep_windows_on_top() const = 0;
  // Calls on_change on the loop after anything in the folder changed; the
  // folder need not exist yet.
  virtual void watch_folder(const std::filesystem::path& folder, std::function<void()> on_change) = 0;
  // Delivers an event to the pages of every window, or of one label.
  virtual void emit(std::string_view event, const nlohmann::json& payload,
                    std::optional<std::string_view> target = std::nullopt) = 0;
  virtual std::vector<std::string> current_deep_links() const = 0;
  // Actions asked of the main window's page from outside (the desktop's
  // actions, launch options), oldest first; each is handed over once. The
  // pages hear "app-actions://pending" when one arrives.
  virtual std::vector<std::string> take_page_actions() = 0;
  virtual std::expected<void, std::string> open_external(const std::string& uri) = 0;
  virtual bool notifications_available() = 0;
  // Where the notification server shows no buttons, the notification goes without them.
  virtual std::expected<void, std::string> notify(const std::string& title, const std::string& body,
                                                  std::span<const NotificationAction> actions) = 0;
  virtual void exit(int status) = 0;
  virtual void restart() = 0;
  // Runs blocking work off the loop, then hands its result back on the loop.
  virtual void run_in_background(std::function<CommandReply()> work,
                                 std::function<void(CommandReply)> on_done) = 0;
  // Answers a 407 from `proxy` ("host:port") for a request off the loop,
  // blocking the caller meanwhile. `may_ask`: the person may be asked to
  // sign in; otherwise only credentials already known are offered.
  virtual std::optional<ProxyCredentials> proxy_credentials(const std::string& proxy, bool retrying,
                                                            bool may_ask) = 0;
  // The engine lets a proxy ask for a sign-in only on a navigation, never on
  // a page's own requests: a navigation to `url` in a hidden view, where a
  // proxy is set, gets the sign-in the page's requests then share. Any thread.
  virtual void sign_in_to_proxy(const std::string& url) = 0;
};

}  // namespace kelvo::platform
