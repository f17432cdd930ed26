/*
 * Keeps one running instance per identifier and routes link URLs to it. init takes a file lock:
 * the winner listens on a Unix socket, while a later launch sends its URLs there as JSON and
 * exits. On the receiving side on_connection admits a peer and on_readable gathers its text until
 * end of file, then emits the URLs as an event. The winner's own URLs wait in startup_urls_ until
 * ready, so on_open_url has to be called before ready for them to be delivered.
 */
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/log.hpp"
#include "framework/plugins.hpp"

namespace framework {

namespace {

// Upper bound in bytes for one hand-over, 1048576; on_readable tests it before appending.
constexpr std::size_t kMaxHandover = 1 << 20;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::filesystem::path instance_dir(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = runtime && *runtime ? runtime : g_get_user_runtime_dir();
  return base / identifier;
}

sockaddr_un socket_address(const std::filesystem::path& path, bool& fits) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The strict comparison leaves a byte for the terminating NUL: with Linux's 108-byte sun_path,
  // 107 characters fit and 108 do not.
  fits = p.size() < sizeof addr.sun_path;
  if (fits) std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// Sends the URLs to the running instance; retries briefly while it is still starting.
bool hand_over(const std::filesystem::path& path, const std::vector<std::string>& urls) {
  bool fits = false;
  const sockaddr_un addr = socket_address(path, fits);
  if (!fits) return false;
  const std::string text = json(urls).dump() + "\n";
  // The lock is taken before the socket is bound, so a failed connect can mean that the other
  // instance is still starting; 50 tries with 40 ms pauses allow about two seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      std::size_t off = 0;
      while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      // Closing marks the end of the message for the reader, which parses at end of file.
      close(fd);
      return off == text.size();
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

struct Connection {
  App* app;
  int fd;
  std::string data;
};

// Owns the Connection: it lives on across G_SOURCE_CONTINUE and is deleted, with its descriptor
// closed, just before G_SOURCE_REMOVE.
gboolean on_readable(gint fd, GIOCondition, gpointer user) {
  auto* c = static_cast<Connection*>(user);
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0 && c->data.size() + static_cast<std::size_t>(n) <= kMaxHandover) {
    c->data.append(buf, static_cast<std::size_t>(n));
    return G_SOURCE_CONTINUE;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n == 0) {
    // With exceptions off, malformed text yields a discarded value, which is not an array. The
    // empty array sent by a launch without URLs is ignored too.
    const json urls = json::parse(c->data, nullptr, false);
    if (urls.is_array() && !urls.empty()) {
      auto sent = c->app->emit("deep-link://new-url", urls);
      if (!sent) LOG_WARN(logging::kApp, "deep-link delivery failed: " << sent.error());
    }
  } else {
    LOG_WARN(logging::kApp, "dropped an oversized or broken deep-link hand-over");
  }
  close(fd);
  delete c;
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint listen_fd, GIOCondition, gpointer user) {
  const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return G_SOURCE_CONTINUE;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel reports the peer's user; a connection from a different uid is closed unread.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return G_SOURCE_CONTINUE;
  }
  g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                new Connection{static_cast<App*>(user), fd, {}});
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::vector<std::string> process_arguments() {
  // Arguments here end with NUL, so reading up to NUL keeps blanks and empty arguments intact.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

std::vector<std::string> DeepLinkPlugin::scheme_urls(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string low = lower(argv[i]);
    for (const auto& s : schemes) {
      // Case is ignored in the match but the URL is kept as typed: "App:X" matches the scheme
      // "app" and is returned as "App:X". The break keeps a second matching scheme from adding it
      // twice.
      if (low.rfind(lower(s) + ":", 0) == 0) {
        out.push_back(argv[i]);
        break;
      }
    }
  }
  return out;
}

Expected<std::monostate, std::string> DeepLinkPlugin::init(App& app, const json& settings) {
  if (settings.is_object() && settings.contains("desktop")) {
    schemes_ = settings["desktop"].value("schemes", std::vector<std::string>{});
  }
  startup_urls_ = scheme_urls(process_arguments(), schemes_);

  const auto dir = instance_dir(app.context().identifier);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  chmod(dir.c_str(), 0700);
  const auto lock_path = dir / "instance.lock";
  const auto sock_path = dir / "instance.sock";
  // The descriptor is kept open because closing it would release the lock.
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0)
    return unexpected("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Another instance runs: it takes our URLs and we end here.
    if (!hand_over(sock_path, startup_urls_)) {
      return unexpected("another instance holds " + lock_path.string() + " but does not answer");
    }
    // _Exit skips destructors, exit handlers and stream flushing, so output is flushed by hand
    // first.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  bool fits = false;
  const sockaddr_un addr = socket_address(sock_path, fits);
  if (!fits) return unexpected("socket path too long: " + sock_path.string());
  // A socket file left by an ended run would make bind fail; holding the lock means no running
  // instance is using it.
  unlink(sock_path.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0) {
    return unexpected("cannot listen on " + sock_path.string() + ": " + std::strerror(errno));
  }
  g_unix_fd_add(listen_fd_, G_IO_IN, on_connection, &app);
  return std::monostate{};
}

void DeepLinkPlugin::on_open_url(App& app, EventHandler handler) {
  app.listen("deep-link://new-url", std::move(handler));
  listening_ = true;
}

void DeepLinkPlugin::ready(App& app) {
  if (!listening_ || startup_urls_.empty()) return;
  // Moving empties startup_urls_, so a repeated call delivers nothing.
  auto urls = std::move(startup_urls_);
  auto sent = app.emit("deep-link://new-url", json(urls));
  if (!sent) LOG_WARN(logging::kApp, "deep-link delivery failed: " << sent.error());
}

std::shared_ptr<Plugin> deep_link_plugin() { return std::make_shared<DeepLinkPlugin>(); }

}  // namespace framework
