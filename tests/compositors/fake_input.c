/* Moves KWin's pointer through org_kde_kwin_fake_input: KWin offers no
 * virtual keyboard or pointer, and this is the input it takes from a client
 * (with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Prints the monotonic clock
 * just before it sends the motion: the input cannot be earlier than that. */
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client.h"

/* Stays null unless on_global sees the interface, which is how main tells that the compositor
   lacks it. */
static struct org_kde_kwin_fake_input *fake;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
  (void)data;
  (void)version;
  /* Binding at version 1 works with whatever version is advertised, since 1 is the lowest. */
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 1);
}
static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}
static const struct wl_registry_listener listener = {on_global, on_global_remove};

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) return fprintf(stderr, "no compositor\n"), 1;
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!fake) return fprintf(stderr, "no org_kde_kwin_fake_input\n"), 1;
  org_kde_kwin_fake_input_authenticate(fake, "kelvo tests", "inject input");
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
  fflush(stdout);
  org_kde_kwin_fake_input_pointer_motion(fake, wl_fixed_from_int(5), wl_fixed_from_int(3));
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
