#include "agent/run.h"

#include "agent/agent_services.h"
#include "agent/command_dispatcher.h"
#include "agent/start_at_login_sync.h"
#include "agent/storage_notice.h"
#include "agent/tray_and_windows.h"
#include "agent/updater_port.h"
#include "network/connection_probe.h"
#include "network/one_at_a_time.h"
#include "platform/linux/factory.h"
#include "shell/context.h"

#include <glib.h>
#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The context is built on a thread with a large stack while the main thread waits.
platform::AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<std::expected<platform::AppContext, std::string>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = platform::build_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << std::endl;
    std::exit(101);
  }
  pthread_setname_np(thread, "ctx-generate");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::cerr << "the generated context panicked during creation"
              << (job.result ? ": " + job.result->error() : std::string()) << std::endl;
    std::exit(101);
  }
  return std::move(**job.result);
}

// Takes our own flags out of argv before the toolkit sees them.
bool take_flag(std::vector<char*>& args, std::string_view flag) {
  const auto before = args.size();
  std::erase_if(args, [flag](char* a) { return a && flag == a; });
  return args.size() != before;
}

// The program the autostart entry starts: the one running now, links resolved,
// so a per-user installation's entry names its folder, not ~/.local/bin.
std::filesystem::path running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// The web view learns a proxy's sign-in only from a load of its own, which
// must come before the interface's first requests. With a sign-in remembered
// for the proxy it is made at once (it never reaches a server: see
// sign_in_to_proxy). Otherwise a request without credentials, off the loop,
// first finds out whether the proxy asks at all; nothing else is loaded.
void ask_for_proxy_sign_in_if_needed(platform::Application& app) {
  // The finding comes back on the loop, so an agent that quits meanwhile is never called.
  app.run_in_background(
      [&app]() -> platform::CommandReply {
        const std::string proxy = network::proxy_for(KELVO_API_BASE_URL);
        if (proxy.empty()) return false;  // direct: nothing is sent
        const auto authority = proxy.substr(proxy.find("://") + 3);
        if (app.proxy_credentials(authority, false, false).has_value()) return true;
        return network::check_connection(KELVO_API_BASE_URL, {})["step"] == "proxy_auth";
      },
      [&app](platform::CommandReply needed) {
        if (needed && *needed == true) app.sign_in_to_proxy(KELVO_API_BASE_URL);
      });
}

}  // namespace

int run(int argc, char** argv) {
  platform::prepare_process_environment();
  std::vector<char*> args(argv, argv + argc);
  bool automation = take_flag(args, "--automation");
#ifndef KELVO_AUTOMATION
  automation = false;  // this build carries no automation support
#endif
  auto context = build_context_on_large_stack();
  const auto icon = context.default_icon_rgba;
  const auto app_id = context.identifier;
  AgentServices services(app_id);
  auto start_at_login = StartAtLogin::for_user(app_id, {context.product_name, context.description, app_id},
                                               running_executable());
  if (!start_at_login) std::cerr << "start at login: " << start_at_login.error() << std::endl;
  StartAtLogin* setting = start_at_login ? &*start_at_login : nullptr;
  services.commands().start_at_login = setting;
  StartAtLoginSync start_at_login_sync(setting);

  platform::Hooks hooks;
  // The updater asks the person through the application, which exists from set-up on.
  auto updater_sign_in = std::make_shared<network::ProxyCredentialsFor>();
  hooks.setup = [&services, &start_at_login_sync, icon,
                 updater_sign_in](platform::Application& app) -> std::expected<void, std::string> {
    *updater_sign_in = [&app](const std::string& proxy, bool retrying) {
      return app.proxy_credentials(proxy, retrying, true);
    };
    // Only the primary instance gets here: a second launch must not touch an
    // update the running agent may be installing.
    recover_installation();
    // A file that cannot be used never keeps the agent from starting: it works online and says why.
    const auto outbox = services.open_outbox();
    if (!outbox) std::cerr << "outbox: " << outbox.error() << std::endl;
    if (auto log = services.open_sent_log(); !log) std::cerr << "sent log: " << log.error() << std::endl;
    if (auto tray = setup_tray(app, icon, start_at_login_sync.enabled()); !tray) return tray;
    start_at_login_sync.watch(app);
    place_main_window_at_start(app);
    if (!outbox) tell_outbox_unavailable(app, services.storage_notice());
    ask_for_proxy_sign_in_if_needed(app);
    confirm_installation_started();
    return {};
  };
  hooks.command = [&services, &start_at_login_sync](platform::Application& app, std::string_view window,
                                                     std::string_view name, const nlohmann::json& a) {
    auto& commands = services.commands();
    commands.set_tray_tooltip = [&app](const std::string& text) { return set_tray_tooltip(app, text); };
    commands.start_at_login_changed = [&app, &start_at_login_sync] { start_at_login_sync.refresh(app); };
    commands.can_keep_windows_on_top = [&app] { return app.can_keep_windows_on_top(); };
    return dispatch_command(commands, window, name, a);
  };
  // "Check again" while a check runs gets that check's finding.
  auto one_check = std::make_shared<network::OneAtATime<nlohmann::json>>();
  hooks.background_command = [&services, one_check](platform::Application& app, std::string_view window,
                                                    std::string_view name, const nlohmann::json& a) {
    auto& commands = services.commands();
    commands.check_connection = [&app, one_check] {
      return one_check->run([&app] {
        auto found = network::check_connection(KELVO_API_BASE_URL, [&app](const std::string& proxy, bool retrying) {
          return app.proxy_credentials(proxy, retrying, false);  // the check asks no one
        });
        // The page's requests cannot bring up the sign-in themselves.
        if (found["step"] == "proxy_auth") app.sign_in_to_proxy(KELVO_API_BASE_URL);
        return found;
      });
    };
    return background_command(commands, window, name, a);
  };
  hooks.window_event = handle_window_event;
  hooks.run_event = handle_run_event;
  hooks.menu_event = [&start_at_login_sync](platform::Application& app, const std::string& id) {
    if (id == kStartAtLoginItem) return start_at_login_sync.toggle(app);
    handle_menu_event(app, id);
  };
  hooks.tray_event = handle_tray_event;
  hooks.tray_host_changed = handle_tray_host_changed;
  // An update keeps the autostart entry starting the installed agent.
  hooks.updater = make_updater_port(
      context.version,
      [setting](const std::filesystem::path& executable) {
        if (!setting) return;
        if (auto done = setting->point_at(executable); !done)
          std::cerr << "start at login: " << done.error() << std::endl;
      },
      [updater_sign_in](const std::string& proxy, bool retrying) -> std::optional<platform::ProxyCredentials> {
        if (!*updater_sign_in) return std::nullopt;
        return (*updater_sign_in)(proxy, retrying);
      });
  return platform::run_application(std::move(context), std::move(hooks), static_cast<int>(args.size()),
                                   args.data(), automation);
}

}  // namespace kelvo
