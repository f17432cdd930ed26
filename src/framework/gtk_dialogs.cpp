/*
 * Turns the "open", "save" and "message" commands into native GTK dialogs and answers each one
 * later, from a signal handler. A command first reads its arguments and rejects the reply if one
 * is bad. It then builds the dialog, moves the reply into a heap-allocated Pending and shows the
 * dialog without waiting. The "response" handler resolves the reply, then frees both the Pending
 * and the dialog.
 */
#include "framework/command_args.hpp"
#include "framework/gtk_internal.hpp"
#include "framework/plugins.hpp"

namespace framework {

namespace {

// Carries the reply from the command to the response handler as the signal's user data. The
// handler deletes it, so it must be handed to exactly one dialog.
struct Pending {
  Reply reply;
  bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const json& filters) {
  // Filters are optional decoration: a value that is not an array is ignored, and so is an entry
  // that is not an object, without failing the command.
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
    for (const auto& ext : f.value("extensions", std::vector<std::string>{})) {
      // "png" becomes the glob "*.png", while "*" stays as it is and matches files that have no
      // extension too.
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer user) {
  auto* p = static_cast<Pending*>(user);
  // Stays null unless the user accepts, which is how the caller tells a cancelled dialog from a
  // chosen path.
  json out = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json list = json::array();
    for (GSList* l = files; l; l = l->next) {
      // The JSON string copies the characters, so the name can be freed right after. The list
      // nodes are freed separately below.
      list.push_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
    out = p->multiple ? list : (list.empty() ? json(nullptr) : list[0]);
  }
  p->reply.resolve(out);
  delete p;
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer user) {
  auto* p = static_cast<Pending*>(user);
  // Cancel, No and closing the window all resolve to false; none of them rejects.
  p->reply.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  delete p;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  bool invoke(std::string_view command, Invoke& inv) override {
    if (command == "open" || command == "save") {
      file_dialog(command == "save", inv);
    } else if (command == "message") {
      message(inv);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void file_dialog(bool save, Invoke& inv) {
    // Each result has two layers: the outer one fails on a bad argument, the inner one is empty
    // when the argument is absent. That is why the code below tests both title and *title.
    auto title = args::opt_text(inv, "title");
    if (!title) return inv.reply.reject(json(title.error()));
    auto multiple = args::opt_boolean(inv, "multiple");
    if (!multiple) return inv.reply.reject(json(multiple.error()));
    auto directory = args::opt_boolean(inv, "directory");
    if (!directory) return inv.reply.reject(json(directory.error()));
    auto default_path = args::opt_text(inv, "defaultPath");
    if (!default_path) return inv.reply.reject(json(default_path.error()));
    auto filters = args::opt_value(inv, "filters");
    if (!filters) return inv.reply.reject(json(filters.error()));

    // Saving takes precedence, so "directory" has an effect only for "open".
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory->value_or(false)
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title->value_or(save ? "Save" : "Open").c_str(),
                                    gtk::main_window(), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, !save && multiple->value_or(false));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (*default_path) {
      const std::string path = **default_path;
      // When saving, "report.txt" has no slash and is only a suggested name. An existing directory
      // such as "/tmp" opens as the current folder, and other paths preselect that file.
      if (save && path.find('/') == std::string::npos) {
        gtk_file_chooser_set_current_name(chooser, path.c_str());
      } else if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
      } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    if (*filters) add_filters(chooser, **filters);
    // The reply is moved out here, so no rejection through inv may follow. The flag repeats the
    // selection mode set above, so the handler returns an array exactly when multiple selection
    // was on.
    auto* pending = new Pending{std::move(inv.reply), !save && multiple->value_or(false)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  static void message(Invoke& inv) {
    auto text = args::text(inv, "message");
    if (!text) return inv.reply.reject(json(text.error()));
    auto title = args::opt_text(inv, "title");
    if (!title) return inv.reply.reject(json(title.error()));
    auto kind = args::opt_text(inv, "kind");
    if (!kind) return inv.reply.reject(json(kind.error()));
    auto buttons = args::opt_text(inv, "buttons");
    if (!buttons) return inv.reply.reject(json(buttons.error()));
    const std::string k = kind->value_or("info");
    // Unrecognised kinds fall back to an info box, and unrecognised button sets to a single OK.
    const GtkMessageType type = k == "warning" ? GTK_MESSAGE_WARNING
                                : k == "error" ? GTK_MESSAGE_ERROR
                                               : GTK_MESSAGE_INFO;
    const std::string b = buttons->value_or("Ok");
    const GtkButtonsType set = b == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                               : b == "YesNo"  ? GTK_BUTTONS_YES_NO
                                               : GTK_BUTTONS_OK;
    // The text goes through "%s" because this parameter is a printf format; a message such as "50%
    // done" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(gtk::main_window(), GTK_DIALOG_MODAL, type, set,
                                               "%s", text->c_str());
    if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
    auto* pending = new Pending{std::move(inv.reply), false};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show(dialog);
  }
};

}  // namespace

std::shared_ptr<Plugin> dialog_plugin() { return std::make_shared<DialogPlugin>(); }

}  // namespace framework
