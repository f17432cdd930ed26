// Opening a web page in the user's default browser, and ending the application.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/command_error.hpp"

// Starts the desktop's opener (xdg-open; open on macOS), found along PATH, with `url` as its
// one argument and no shell. Returns once the process has started; its outcome is not read.
// The failure is the text of the start error.
Expected<std::monostate, std::string> open_url_in_browser(std::string_view url);

// The command open_external_url: opens only texts that begin "https://" or "http://", handed
// on exactly as received. Null, or the refusal or start error as text.
CommandResult open_external_url(std::string url);

// Asks the application to end its event loop; the process then exits with `status`.
using ExitRequester = std::function<void(int status)>;

// The command app_quit: requests exit status 0 and answers null.
CommandResult app_quit(const ExitRequester& request_exit);
