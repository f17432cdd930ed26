/*
 * Hands a URL to the desktop's opener as a separate process, and answers the two commands that
 * leave or end the application. open_external_url checks the prefix and passes the text to
 * open_url_in_browser, which spawns the opener and leaves a detached thread to collect its exit
 * status. Start failures come back as text.
 */
#include "links/url_opening.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

#ifdef __APPLE__
constexpr char kOpener[] = "open";
#else
constexpr char kOpener[] = "xdg-open";
#endif

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Expected<std::monostate, std::string> open_url_in_browser(std::string_view url) {
  // An argv string ends at its first nul, so a text with one inside would reach the opener cut
  // short.
  if (url.find('\0') != std::string_view::npos)
    return unexpected(std::string("nul byte found in provided data"));
  std::string program(kOpener);
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself, so rc is used here and not errno.
  if (rc != 0) return unexpected(os_error_text(rc));
  // The opener lives on its own; a waiter on its pid alone keeps it from staying a zombie.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread it stays a zombie until the shell exits; it has still started.
  }
  return std::monostate{};
}

CommandResult open_external_url(std::string url) {
  if (!starts_with(url, "https://") && !starts_with(url, "http://"))
    return unexpected("refusing to open non-http(s) URL: " + url);
  auto started = open_url_in_browser(url);
  if (!started) return unexpected(std::move(started.error()));
  return nlohmann::json(nullptr);
}

CommandResult app_quit(const ExitRequester& request_exit) {
  if (request_exit) request_exit(0);
  return nlohmann::json(nullptr);
}
