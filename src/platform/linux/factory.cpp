#include "platform/linux/factory.h"

#include "platform/linux/gtk_app.h"

#include <cstdlib>

namespace kelvo::platform {

// JavaScriptCore without its JIT: our two small pages run in the interpreter.
// Measured against the same view with the JIT on, the agent starts sooner
// (the JIT's stubs are not built at start) and holds about 3 MB less private
// memory and 8 MB less PSS across its processes, for a small cost in the CPU
// of each hidden wake; and no page of its memory is both writable and
// executable. The web and network processes inherit the setting from the
// environment; a setting already there (someone debugging) is kept.
//
// The collector without its helper threads: a concurrent collection starts a
// collector thread and a marker per core, each a thread started and ended
// again, to mark a heap of a few megabytes. Marked on the page's own thread,
// the hidden agent wakes the CPU less than half as often (19 → 7 a second
// with a timer running), and the pause stays well under a frame.
void prepare_process_environment() {
  setenv("JSC_useJIT", "0", 0);
  setenv("JSC_useConcurrentGC", "0", 0);
  setenv("JSC_numberOfGCMarkers", "1", 0);
}

int run_application(AppContext context, Hooks hooks, int argc, char** argv, bool automation) {
  linux_backend::GtkApp app(std::move(context), std::move(hooks), automation);
  return app.run(argc, argv);
}

}  // namespace kelvo::platform
