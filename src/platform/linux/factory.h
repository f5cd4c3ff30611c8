// Names the concrete backend; the only header src/agent needs from this folder.
#pragma once

#include "platform/application.h"
#include "shell/context.h"

namespace kelvo::platform {

// Settles what the engine's helper processes inherit from this one. Call it
// first thing in main, while the process has a single thread.
void prepare_process_environment();

// Builds the GTK application and runs its loop; returns the exit status.
int run_application(AppContext context, Hooks hooks, int argc, char** argv, bool automation);

}  // namespace kelvo::platform
