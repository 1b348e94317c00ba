// Asks the Wayland compositor for an xdg-activation token, as a panel does for the click it
// passes on, and prints it: the token carries no input serial, so it is valid for any surface.
// Then it stays connected until its standard input closes: a compositor may drop the tokens of
// a client that left.
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

static struct xdg_activation_v1* activation;
static char token_text[4096];
static int done;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_done(void* data, struct xdg_activation_token_v1* token, const char* text) {
  (void)data;
  (void)token;
  snprintf(token_text, sizeof token_text, "%s", text);
  done = 1;
}

static const struct xdg_activation_token_v1_listener token_listener = {on_done};

// Prints the token once the compositor sends it; 1 when the compositor has no xdg_activation_v1 or
// the connection drops first.
static int print_token(struct wl_display* display) {
  if (activation == NULL) {
    fprintf(stderr, "the compositor has no xdg_activation_v1\n");
    return 1;
  }
  struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, NULL);
  xdg_activation_token_v1_commit(token);
  while (!done && wl_display_dispatch(display) != -1) {
  }
  xdg_activation_token_v1_destroy(token);
  if (!done) return 1;
  printf("%s\n", token_text);
  fflush(stdout);
  while (getchar() != EOF) {
  }
  return 0;
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  int status = print_token(display);
  // Every proxy goes before the connection, whichever way the token went.
  if (activation != NULL) xdg_activation_v1_destroy(activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return status;
}
