/*
 * Builds a non-blocking GTK dialog that asks for a proxy's user name and password, and hands the
 * outcome to a callback. The widgets to read and the callback travel in a heap-allocated Pending,
 * which the response handler takes over and frees. That handler also destroys the dialog, so one
 * dialog gives one answer.
 */
#include "platform/linux/proxy_dialog.h"

#include <gtk/gtk.h>

#include <memory>

namespace kelvo::platform::linux_backend {
namespace {

struct Pending {
  GtkWidget* user;
  GtkWidget* password;
  GtkWidget* remember;
  std::function<void(std::optional<ProxyAnswer>)> done;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<ProxyAnswer> answer;
  // Cancel and closing the window arrive as other response codes and leave the answer empty.
  if (response == GTK_RESPONSE_OK)
    answer = ProxyAnswer{{gtk_entry_get_text(GTK_ENTRY(pending->user)), gtk_entry_get_text(GTK_ENTRY(pending->password))},
                         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pending->remember)) != FALSE};
  // The entries are read before this, as destroying the dialog takes them with it. The callback
  // runs last, with the dialog already gone, so it may open another.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(std::move(answer));
}

GtkWidget* labelled_entry(GtkGrid* grid, int row, const char* label_text) {
  GtkWidget* label = gtk_label_new_with_mnemonic(label_text);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  GtkWidget* entry = gtk_entry_new();
  // Enter in the field triggers the dialog's default response, set to "Sign in" below.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  // Ties the label to its entry, so that a mnemonic in the label text would move the focus there.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_grid_attach(grid, label, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  return entry;
}

}  // namespace

void ask_proxy_sign_in(const std::string& proxy, std::function<void(std::optional<ProxyAnswer>)> done) {
  constexpr const char* kTitle = "Your network's proxy needs you to sign in";
  GtkWidget* dialog = gtk_dialog_new_with_buttons(kTitle, nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "Cancel",
                                                  GTK_RESPONSE_CANCEL, "Sign in", GTK_RESPONSE_OK, nullptr);
  gtk_window_set_role(GTK_WINDOW(dialog), "proxy-sign-in");
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // A height of -1 leaves it to what the content needs.
  gtk_window_set_default_size(GTK_WINDOW(dialog), 460, -1);  // room for the whole title
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* grid = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  GtkWidget* where = gtk_label_new(proxy.c_str());  // which proxy: the person may know several
  gtk_widget_set_halign(where, GTK_ALIGN_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(where), "dim-label");
  gtk_grid_attach(GTK_GRID(grid), where, 0, 0, 2, 1);
  // Ownership passes to on_response through the signal's data pointer; nothing here frees it.
  auto* pending = new Pending{};
  pending->user = labelled_entry(GTK_GRID(grid), 1, "User name");
  pending->password = labelled_entry(GTK_GRID(grid), 2, "Password");
  gtk_entry_set_visibility(GTK_ENTRY(pending->password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(pending->password), GTK_INPUT_PURPOSE_PASSWORD);
  pending->remember = gtk_check_button_new_with_label("Remember on this computer");
  gtk_grid_attach(GTK_GRID(grid), pending->remember, 1, 3, 1, 1);
  pending->done = std::move(done);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show_all(dialog);
  // Typing can start at once in the user name, whichever widget GTK would have focused first.
  gtk_widget_grab_focus(pending->user);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace kelvo::platform::linux_backend
