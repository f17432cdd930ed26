/*
 * Starts a child with piped standard streams and follows it to its end through a process
 * descriptor. start makes the pipes, spawns the program in its own group and wraps the parent's
 * ends as asio descriptors. Waiting is split in two: wait_exit reads how the process ended but
 * leaves it unreaped, and reap collects it later, so that kill_group can still signal the group in
 * between. The destructor kills and reaps whatever is left.
 */
#include "sidecar/sidecar_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <thread>

extern char** environ;

namespace sidecar {

using namespace asio::experimental::awaitable_operators;

namespace {

// Sole owner of a descriptor, with -1 for none. Moving or releasing leaves -1 behind, so a
// descriptor is closed once; on an early return from start, the pipes made so far close
// themselves.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

struct PipePair {
  Fd read, write;
};

Expected<PipePair, std::error_code> make_pipe() {
  int fds[2];
  // Close-on-exec on both ends, so that no other child started meanwhile inherits them; the
  // child's own ends are duplicated onto 0, 1 and 2, which clears the flag there.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return unexpected(std::error_code(errno, std::system_category()));
  return PipePair{Fd(fds[0]), Fd(fds[1])};
}

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::vector<std::string> environment(const Command& command) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& kv : command.env) replaced = replaced || kv.first == name;
    // Inherited entries that the command overrides are left out, because a second entry with the
    // same name would make the value the child sees depend on which one it reads first.
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& kv : command.env) env.push_back(kv.first + "=" + kv.second);
  return env;
}

// The result borrows from `texts`, which must stay alive and unchanged until the spawn call has
// returned. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Writing to a pipe whose reader is gone must fail with EPIPE, not end the shell.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string describe(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return "exit status: " + std::to_string(info.si_status);
  // si_status holds an exit code or a signal number depending on si_code. Signal 6 with CLD_DUMPED
  // gives "signal: 6 (SIGABRT) (core dumped)"; a signal without a known abbreviation gives the
  // number alone.
  const int sig = info.si_status;
  const char* abbrev = ::sigabbrev_np(sig);
  std::string text = "signal: " + std::to_string(sig);
  if (abbrev) text += std::string(" (SIG") + abbrev + ")";
  if (info.si_code == CLD_DUMPED) text += " (core dumped)";
  return text;
}

void reap_in_background(pid_t pid) {
  // waitid blocks until the process ends, so it runs on a thread of its own and not on the
  // caller's.
  std::thread([pid] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, Pipe pidfd, Pipe in, Pipe out, Pipe err)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)) {}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      reaped_(o.reaped_),
      pidfd_(std::move(o.pidfd_)),
      stdin_(std::move(o.stdin_)),
      stdout_(std::move(o.stdout_)),
      stderr_(std::move(o.stderr_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_) return;
  kill_group();
  reap_in_background(pid_);
}

Expected<ChildProcess, std::error_code> ChildProcess::start(asio::any_io_executor ex,
                                                            const Command& command) {
  ignore_sigpipe();
  auto in = make_pipe();
  if (!in) return unexpected(in.error());
  auto out = make_pipe();
  if (!out) return unexpected(out.error());
  auto err = make_pipe();
  if (!err) return unexpected(err.error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in->read.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err->write.fd, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own (its id is the child's pid), default SIGPIPE and an empty signal mask,
  // whatever the shell's threads have set for themselves.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  // Each attribute set above takes effect only if its flag is given here.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts{command.program.string()};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = environment(command);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, argv_texts[0].c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return unexpected(std::error_code(rc, std::system_category()));

  // Through syscall(): the glibc 2.36 header declares pidfd_open without C linkage.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.fd < 0) {
    // Without the descriptor the end could not be awaited, so the child is killed and reaped on
    // the spot. The error is saved first because the calls below may overwrite errno.
    const std::error_code ec = last_error();
    ::kill(pid, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    return unexpected(ec);
  }
  // Only the parent's ends are released into the Pipes. The child's ends close here as the pairs
  // go out of scope; if they stayed open, the parent would never read end of file on stdout or
  // stderr.
  return ChildProcess(pid, Pipe(ex, pidfd.release()), Pipe(ex, in->write.release()),
                      Pipe(ex, out->read.release()), Pipe(ex, err->read.release()));
}

asio::awaitable<void> ChildProcess::ended() {
  // The process descriptor turns readable once the process has ended.
  co_await pidfd_->async_wait(Pipe::wait_read, asio::use_awaitable);
}

asio::awaitable<std::string> ChildProcess::wait_exit() {
  co_await ended();
  siginfo_t info{};
  // WNOWAIT leaves the process a zombie, which keeps its id taken for kill_group and its status
  // available to reap.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
    co_return std::string(::strerror(errno));
  }
  co_return describe(info);
}

void ChildProcess::kill_group() {
  // The guard matters for more than tidiness: a moved-from object has pid_ -1, and kill with -1
  // signals every process the user may signal.
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);
  // In case it moved itself to another group.
  ::kill(pid_, SIGKILL);
}

asio::awaitable<bool> ChildProcess::reap(std::chrono::milliseconds timeout) {
  if (reaped_) co_return true;
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, timeout);
  auto end = ended();
  auto deadline = timer.async_wait(asio::use_awaitable);
  co_await (std::move(end) || std::move(deadline));
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the process is still running, leaving si_pid at 0.
  // Comparing it with pid_ tells a real reap from a timeout.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG) == 0 &&
      info.si_pid == pid_) {
    reaped_ = true;
  }
  // After a false result the object still owns the process, and reap can be called again or the
  // destructor left to finish it.
  co_return reaped_;
}

}  // namespace sidecar
