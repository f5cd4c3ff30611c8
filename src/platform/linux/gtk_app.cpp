#include "platform/linux/gtk_app.h"

#include "platform/linux/external_uri.h"
#include "platform/linux/folder_watch.h"
#include "platform/linux/proxy_dialog.h"
#include "platform/linux/tray_appindicator.h"
#include "shell/bridge_protocol.h"
#include "shell/data_dir.h"
#include "shell/deep_links.h"
#include "shell/glib_ptr.h"

#include <libnotify/notify.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

namespace kelvo::platform::linux_backend {
namespace {

std::string self_executable() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// The engine's folder under the user's base folder `getter()`. The engine
// creates its folders with the umask's modes; ours above them is the user's
// alone, as the data folder is, before the engine opens anything there.
std::string engine_dir(const char* (*getter)(), const std::string& app_id) {
  const auto own = std::filesystem::path(getter()) / app_id;
  if (auto ok = make_private_dir(own); !ok) std::cerr << own.string() << ": " << ok.error() << "\n";
  return (own / "webview").string();
}

// The engine measures each of its processes' memory every 30 s by parsing
// /proc/self/smaps, which costs more CPU than all the work of our page while
// the agent waits hidden in the tray. Two small pages never come near the
// engine's limits, so a check every five minutes still catches a runaway.
constexpr double kEngineMemoryCheckSeconds = 300;

WebKitMemoryPressureSettings* engine_memory_settings() {
  auto* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, kEngineMemoryCheckSeconds);
  return settings;
}

}  // namespace

GtkApp::GtkApp(AppContext context, Hooks hooks, bool automation)
    : context_(std::move(context)), hooks_(std::move(hooks)), automation_(automation), key_(draw_bridge_key()) {
  framework_ = std::make_unique<FrameworkOps>(*this, context_.permissions, context_.product_name,
                                              context_.version, context_.identifier);
  framework_->set_updater(hooks_.updater);
  proxy_store_ = make_secret_store();
  proxy_sign_in_ = std::make_unique<ProxySignIn>(*proxy_store_, context_.identifier, ask_proxy_sign_in);
}

GtkApp::~GtkApp() {
  windows_.clear();
  trays_.clear();
  tray_host_.reset();
  folder_watches_.clear();
  if (web_context_) g_object_unref(web_context_);
  if (gtk_app_) g_object_unref(gtk_app_);
}

int GtkApp::run(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) argv_.emplace_back(argv[i]);
  argv_[0] = self_executable().empty() ? argv_[0] : self_executable();
  gtk_app_ = gtk_application_new(context_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  add_launch_options();
  add_background_option();
  g_signal_connect(gtk_app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(gtk_app_, "open", G_CALLBACK(on_open), this);
  const int status = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  windows_.clear();
  trays_.clear();
  if (restart_requested_) {
    // The executable alone: the launch arguments (a sign-in link among them)
    // were handled by this run and must not be replayed.
    char* args[] = {argv_[0].data(), nullptr};
    execv(args[0], args);
    std::cerr << "restart failed: " << std::strerror(errno) << "\n";
    return 1;
  }
  return status != 0 ? status : exit_status_;
}

void GtkApp::on_startup(GApplication* app, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  g_application_hold(app);  // the agent lives in the tray without any window
  self->add_actions();
  self->watch_tray_host();
  notify_init(self->context_.product_name.c_str());
  auto* memory_settings = engine_memory_settings();
  webkit_website_data_manager_set_memory_pressure_settings(memory_settings);  // the network process
  auto* manager = webkit_website_data_manager_new(
      "base-data-directory", engine_dir(g_get_user_data_dir, self->context_.identifier).c_str(),
      "base-cache-directory", engine_dir(g_get_user_cache_dir, self->context_.identifier).c_str(),
      nullptr);
  self->web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                       "memory-pressure-settings", memory_settings, nullptr));
  // Proxy credentials are kept by us, under their own keyring item, and
  // not a second time by the engine.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(manager, FALSE);
  g_object_unref(manager);
  webkit_memory_pressure_settings_free(memory_settings);
  webkit_web_context_set_cache_model(self->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(self->web_context_, kScheme, on_scheme_request, self, nullptr);
  auto* security = webkit_web_context_get_security_manager(self->web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (self->automation_) {
    webkit_web_context_set_automation_allowed(self->web_context_, TRUE);
    g_signal_connect(self->web_context_, "automation-started", G_CALLBACK(on_automation_started), self);
  }
}

void GtkApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (!self->started_) return self->ready();
  if (self->hooks_.run_event) self->hooks_.run_event(*self, RunEventKind::reopen);
}

void GtkApp::on_open(GApplication*, GFile** files, gint n, const gchar*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < n; ++i) urls.emplace_back(GCharPtr(g_file_get_uri(files[i])).get());
  // Filtered before anything is kept: a link given at launch waits for the page too.
  urls = own_deep_links(self->context_.deep_link_schemes, std::move(urls));
  if (!self->started_) {
    self->deep_links_ = std::move(urls);
    return self->ready();
  }
  self->deliver_deep_links(std::move(urls));
}

void GtkApp::deliver_deep_links(std::vector<std::string> urls) {
  if (urls.empty()) return;
  deep_links_ = urls;
  emit("deep-link://new-url", urls);
}

void GtkApp::ready() {
  started_ = true;
  for (auto w : context_.windows) {
    // Started in the background, the agent's set-up decides how its window appears.
    if (background_) w.visible = false;
    create_window(w);
  }
  if (hooks_.setup) {
    if (auto done = hooks_.setup(*this); !done) {
      windows_.clear();
      std::cerr << "Failed to setup app: " << done.error() << std::endl;
      ::_exit(101);
    }
  }
  if (open_at_start_ && hooks_.run_event) hooks_.run_event(*this, RunEventKind::reopen);
}

Window* GtkApp::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> GtkApp::windows() {
  std::vector<Window*> out;
  for (auto& [_, w] : windows_) out.push_back(w.get());
  return out;
}

void GtkApp::create_window(const WindowOptions& options) {
  // Windows show our own pages only: a path, or an address on our own origin.
  std::string path = options.url;
  const std::string own_prefix = std::string(kOrigin) + "/";
  if (path.starts_with(own_prefix)) path.erase(0, own_prefix.size() - 1);
  if (path.find("://") != std::string::npos || path.starts_with("//") || path.find(':') < path.find('/')) {
    emit("window://error", "a window can only show the application's own pages: " + options.url);
    return;
  }
  auto window = std::make_unique<WebWindow>(*this, gtk_app_, web_context_, options, automation_);
  auto* raw = window.get();
  windows_.emplace(options.label, std::move(window));
  raw->load(own_prefix + (path.starts_with('/') ? path.substr(1) : path));
  emit("window://created", options.label);
}

void GtkApp::emit(std::string_view event, const nlohmann::json& payload, std::optional<std::string_view> target) {
  const std::string script = "window.__kelvo && window.__kelvo.deliver(" + nlohmann::json(event).dump() + ", " +
                             payload.dump() + ");";
  for (auto& [label, w] : windows_)
    if ((!target || label == *target) && w->shows_own_page()) w->evaluate(script);
}

std::expected<void, std::string> GtkApp::open_external(const std::string& url) {
  const auto uri = external_uri(url);
  if (!uri) return std::unexpected(uri.error());
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error_text("failed to open " + *uri, error.get()));
  }
  return {};
}

void GtkApp::exit(int status) {
  exit_status_ = status;
  g_application_quit(G_APPLICATION(gtk_app_));
}

void GtkApp::restart() {
  restart_requested_ = true;
  g_application_quit(G_APPLICATION(gtk_app_));
}

void GtkApp::run_in_background(std::function<CommandReply()> work, std::function<void(CommandReply)> on_done) {
  std::thread([work = std::move(work), on_done = std::move(on_done)]() mutable {
    auto* result = new std::pair(std::move(on_done), work());
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::pair<std::function<void(CommandReply)>, CommandReply>> r(
              static_cast<std::pair<std::function<void(CommandReply)>, CommandReply>*>(p));
          r->first(std::move(r->second));
          return G_SOURCE_REMOVE;
        },
        result);
  }).detach();
}

bool GtkApp::handle_close_request(WebWindow& window) {
  return hooks_.window_event && hooks_.window_event(*this, window, WindowEventKind::close_requested);
}

}  // namespace kelvo::platform::linux_backend
