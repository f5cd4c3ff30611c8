// The GTK 3 + WebKitGTK application: single instance, our internal URI scheme,
// the command bridge, windows, the tray item and the run loop.
#pragma once

#include "network/proxy_sign_in.h"
#include "platform/application.h"
#include "platform/linux/tray_host_watch.h"
#include "platform/linux/web_window.h"
#include "platform/secret_store.h"
#include "shell/context.h"
#include "shell/framework_ops.h"
#include "shell/glib_ptr.h"

#include <gtk/gtk.h>
#include <libnotify/notification.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::platform::linux_backend {

// Pages of this scheme and host are the application's own.
inline constexpr const char* kScheme = "kelvo-app";
inline constexpr const char* kOrigin = "kelvo-app://localhost";
inline constexpr const char* kHandlerName = "kelvo";

class AppIndicatorTray;
class FolderWatch;

class GtkApp final : public Application {
 public:
  GtkApp(AppContext context, Hooks hooks, bool automation);
  ~GtkApp() override;

  // Runs the loop; returns the exit status.
  int run(int argc, char** argv);

  Window* find_window(std::string_view label) override;
  std::vector<Window*> windows() override;
  void create_window(const WindowOptions& options) override;
  std::expected<Tray*, std::string> create_tray(const TraySpec& spec) override;
  Tray* tray_by_id(std::string_view id) override;
  void remove_tray(std::string_view id) override;
  bool tray_host_present() const override;
  bool started_in_background() const override { return background_; }
  bool can_keep_windows_on_top() const override;
  void watch_folder(const std::filesystem::path& folder, std::function<void()> on_change) override;
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string_view> target = std::nullopt) override;
  std::vector<std::string> current_deep_links() const override { return deep_links_; }
  std::vector<std::string> take_page_actions() override { return std::exchange(page_actions_, {}); }
  std::expected<void, std::string> open_external(const std::string& uri) override;
  bool notifications_available() override;
  std::expected<void, std::string> notify(const std::string& title, const std::string& body,
                                          std::span<const NotificationAction> actions) override;
  void exit(int status) override;
  void restart() override;
  void run_in_background(std::function<CommandReply()> work, std::function<void(CommandReply)> on_done) override;
  std::optional<ProxyCredentials> proxy_credentials(const std::string& proxy, bool retrying, bool may_ask) override;
  void sign_in_to_proxy(const std::string& url) override;

  // A web view's authentication request; true when it is answered here (a proxy's).
  bool handle_authentication(WebKitAuthenticationRequest* request);

  // Called by windows.
  void handle_bridge_message(WebWindow& window, const std::string& message_json,
                             std::function<void(const nlohmann::json&)> reply);
  bool handle_close_request(WebWindow& window);
  const std::string& bridge_key() const { return key_; }
  const AppContext& context() const { return context_; }
  FrameworkOps& framework() { return *framework_; }

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n, const gchar* hint, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static gint on_local_options(GApplication*, GVariantDict* options, gpointer self);
  static void on_action(GSimpleAction* action, GVariant*, gpointer self);
  static void on_page_action(GSimpleAction* action, GVariant*, gpointer self);
  static void on_notification_action(NotifyNotification*, char* action, gpointer self);
  static void on_notification_closed(NotifyNotification* n, gpointer self);
  void add_launch_options();
  static gint on_background_option(GApplication*, GVariantDict* options, gpointer self);
  void add_background_option();
  void add_actions();
  void hold_page_action(std::string name);
  void watch_tray_host();
  void ready();
  void deliver_deep_links(std::vector<std::string> urls);
  void navigate_for_proxy_sign_in(const std::string& url);
  void sign_in_then_load(const std::string& proxy, const std::string& target);
  void load_in_proxy_view(const std::string& target);

  AppContext context_;
  Hooks hooks_;
  bool automation_;
  std::string key_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<FrameworkOps> framework_;
  std::unique_ptr<SecretStore> proxy_store_;
  std::unique_ptr<ProxySignIn> proxy_sign_in_;  // used on the loop only
  GtkWidget* proxy_view_ = nullptr;              // the hidden navigation, while it runs
  std::map<std::string, ProxyCredentials> engine_sign_in_;  // what the engine was last given, by proxy
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<AppIndicatorTray>, std::less<>> trays_;
  std::unique_ptr<TrayHostWatch> tray_host_;
  std::vector<std::unique_ptr<FolderWatch>> folder_watches_;
  std::vector<std::string> deep_links_;
  std::vector<std::string> page_actions_;  // not yet taken by the main page
  std::vector<GObjectPtr<GObject>> open_notifications_;  // shown with buttons, not yet closed
  std::vector<std::string> argv_;
  bool started_ = false;
  bool open_at_start_ = false;  // launched with --open and no agent was running
  bool background_ = false;     // launched with --background and no agent was running
  int exit_status_ = 0;
  bool restart_requested_ = false;
};

}  // namespace kelvo::platform::linux_backend
