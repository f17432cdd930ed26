// The origin the window serves the app from, shared by the window and its web-process extension.
#pragma once

#include <string_view>

namespace framework {

inline constexpr std::string_view kAppOrigin = "app://localhost";

// Where the extension turns a refused top-level navigation: an address of the app itself, so
// nothing leaves, with the refused address in the query ("?to=<escaped address>").
inline constexpr std::string_view kRefusedNavigation = "app://localhost/.refused-navigation";

// The app's origin itself or an address under it.
inline bool is_app_url(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  if (uri.size() == kAppOrigin.size()) return true;
  const char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace framework
