// The assembly of the application: the setup step that starts the sidecar supervisor and
// registers the application state, and the handler of the program's own menu items.
#pragma once

#include <asio/any_io_executor.hpp>
#include <optional>
#include <string_view>

#include "framework/app.hpp"

inline constexpr std::string_view kTermsMenuId = "terms-and-conditions";

// The program's own task runtime, entered on the main thread for the application's whole life;
// the setup step starts the router and the supervisor on it.
class RuntimeContext {
 public:
  explicit RuntimeContext(asio::any_io_executor ex);
  ~RuntimeContext();
  RuntimeContext(const RuntimeContext&) = delete;
  RuntimeContext& operator=(const RuntimeContext&) = delete;
  static std::optional<asio::any_io_executor> current();

 private:
  std::optional<asio::any_io_executor> previous_;
};

Expected<std::monostate, std::string> setup_app(framework::App& app);

// Opens the terms page for the item "terms-and-conditions"; ignores every other item.
void handle_menu_event(const framework::App& app, const framework::MenuEvent& event);

// Where handle_menu_event opens pages; the default browser unless a test replaces it.
using BrowserOpener = Expected<std::monostate, std::string> (*)(std::string_view url);
void set_browser_opener(BrowserOpener opener);
