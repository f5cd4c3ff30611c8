// The agent's activity probe as a small process for the compositor suites:
// each line on stdin is a question ("idle", "source" or "front"), answered on one
// line of stdout ("unavailable" / "none" when the probe cannot tell). The
// main loop runs in between, as in the agent, so the compositor's events are
// taken in as they arrive.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "activity/probes.h"
#include "platform/activity_probe.h"

namespace {

struct Cli {
  kelvo::activity::Probes* probes;
  kelvo::platform::ActivityProbe* backend;
  GMainLoop* loop;
  std::string pending;
};

void answer(Cli& cli, const std::string& question) {
  if (question == "idle") {
    const auto seconds = cli.probes->known_idle_seconds();
    std::cout << (seconds ? std::to_string(*seconds) : "unavailable") << std::endl;
  } else if (question == "source") {
    std::cout << cli.backend->idle_source() << std::endl;
  } else if (question == "front") {
    std::cout << cli.probes->foreground_app_name().value_or("none") << std::endl;
  } else {
    std::cout << "unknown question" << std::endl;
  }
}

gboolean on_stdin(gint fd, GIOCondition, gpointer data) {
  auto& cli = *static_cast<Cli*>(data);
  char buffer[256];
  const auto n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    g_main_loop_quit(cli.loop);
    return G_SOURCE_REMOVE;
  }
  cli.pending.append(buffer, static_cast<std::size_t>(n));
  for (auto end = cli.pending.find('\n'); end != std::string::npos; end = cli.pending.find('\n')) {
    answer(cli, cli.pending.substr(0, end));
    cli.pending.erase(0, end + 1);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  auto backend = kelvo::platform::make_activity_probe();
  kelvo::activity::Probes probes(*backend);
  Cli cli{&probes, backend.get(), g_main_loop_new(nullptr, FALSE), {}};
  std::cout << "ready" << std::endl;
  g_unix_fd_add(0, G_IO_IN, on_stdin, &cli);
  g_main_loop_run(cli.loop);
  g_main_loop_unref(cli.loop);
  return 0;
}
