// Shared by the GTK parts of the framework.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace framework::gtk {

// The window "main" once it exists.
GtkWindow* main_window();

// Runs `fn` on the main thread in a later turn of the event loop. Callable from any thread.
void on_main(std::function<void()> fn);

// Starts the desktop's opener for a URL without waiting for it.
bool open_in_browser(const std::string& url, std::string* error = nullptr);

}  // namespace framework::gtk
