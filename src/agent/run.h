// The native entry: builds the application context, installs the agent's
// hooks and hands the main thread to the event loop.
#pragma once

namespace kelvo {

// Returns the process exit status (0 after "Quit Kelvo Time").
int run(int argc, char** argv);

}  // namespace kelvo
