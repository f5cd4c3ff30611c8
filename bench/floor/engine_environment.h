/* The agent's JavaScriptCore settings, for the floors that carry the agent's
 * engine settings: no JIT, the collector marking on the page's own thread.
 * Set before anything starts a thread; the engine's helper processes inherit
 * them, and a value already in the environment is kept, as in the agent. */
#ifndef ENGINE_ENVIRONMENT_H
#define ENGINE_ENVIRONMENT_H
#include <glib.h>

static inline void set_agent_engine_environment(void) {
  g_setenv("JSC_useJIT", "0", FALSE);
  g_setenv("JSC_useConcurrentGC", "0", FALSE);
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
}
#endif
