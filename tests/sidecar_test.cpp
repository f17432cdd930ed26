/*
 * Runs the sidecar supervisor against real and scripted child processes and checks what its
 * clients see when a sidecar starts, fails, hangs or is shut down. One fixture uses the real
 * router: requests go through the client, and a lost sidecar comes back as a remote error with the
 * tail of its stderr. The other puts the test at the receiving end of the router's channel to time
 * the supervisor's messages. In both, the supervisor's task has to finish before the runtime it
 * runs on is destroyed, which the fixtures' destructors see to.
 */
#include "sidecar/sidecar.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fstream>
#include <future>
#include <sstream>

#include "sidecar/diagnostics.hpp"
#include "support/async.hpp"
#include "support/sidecars.hpp"

using namespace std::chrono_literals;
using namespace testsupport;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;
using ipc::json;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

namespace {

TEST(SidecarPaths, InterpreterAndModuleRootLieUnderTheResourceDirectory) {
  const sidecar::SidecarConfig c = sidecar::resolve_paths("/opt/app/resources");
  EXPECT_EQ(c.python, "/opt/app/resources/build-resources/python/bin/python3.14");
  EXPECT_EQ(c.pythonpath, "/opt/app/resources/build-resources");
  const sidecar::Command cmd = sidecar::sidecar_command(c);
  EXPECT_EQ(cmd.program, c.python);
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"-u", "-m", "sidecar"}));
  // Compared as a list, so the order counts too. PYTHONSAFEPATH keeps Python from putting the
  // working directory ahead of PYTHONPATH, where `-m sidecar` would otherwise be looked up first.
  EXPECT_EQ(cmd.env, (std::vector<std::pair<std::string, std::string>>{
                         {"PYTHONUNBUFFERED", "1"},
                         {"PYTHONIOENCODING", "utf-8"},
                         {"PYTHONPATH", "/opt/app/resources/build-resources"},
                         {"PYTHONSAFEPATH", "1"}}));
}

// A loopback port that no socket holds any more can be bound again.
bool port_free(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without SO_REUSEADDR, so the bind fails as long as another socket listens on the port.
  const int rc = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(s);
  return rc == 0;
}

// Gone, or a zombie left to an init that does not reap: either way it runs no more.
bool gone(pid_t pid) {
  return eventually(
      [pid] {
        // Signal 0 is not delivered; it only tests whether the process exists.
        if (::kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The state letter follows the command name, as in "42 (python3) Z 1". The name is in
        // parentheses and may itself contain one, so the last closing parenthesis is the one to
        // look for.
        const auto paren = text.rfind(')');
        return paren != std::string::npos && text.compare(paren, 3, ") Z") == 0;
      },
      5s);
}

std::string lines_from(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i)
    out += (i > first ? "\n" : "") + ("line " + std::to_string(i));
  return out;
}

// The supervisor with the real router: what commands and the web UI see.
class SupervisedTest : public testing::Test {
 protected:
  SupervisedTest() : rt_(4) {}
  ~SupervisedTest() override { stop(); }

  void start(sidecar::SidecarConfig config) {
    sup_.emplace(sidecar::spawn(std::move(config), rt_.executor()));
    // A copy of the handle, since stop() destroys the Supervisor and still has to wait for its
    // task.
    task_ = sup_->task;
    // The application keeps the client as state, so the router outlives the Supervisor.
    client_.emplace(sup_->client);
  }

  // Drops the Supervisor and waits for its task to end.
  void stop() {
    // Tests may call stop() themselves; the destructor's second call then finds nothing to do.
    if (!sup_) return;
    // Destroying the Supervisor is what asks the task to shut down.
    sup_.reset();
    EXPECT_TRUE(eventually([&] { return task_.finished(); }, 15s)) << "supervisor still running";
  }

  // The request runs on the runtime's threads, so a test can hold it pending while it does
  // something to the sidecar.
  std::future<Expected<json, ipc::ClientError>> request(std::string cmd) {
    return asio::co_spawn(rt_.executor(), client_->request(std::move(cmd), json::object()),
                          asio::use_future);
  }

  // Requests until one fails with `code`: a request that reaches a dead process's writer after
  // an earlier write failed is refused with "sidecar.no_writer" instead.
  ipc::IpcError failure_with(const std::string& code) {
    ipc::IpcError e;
    const auto deadline = Clock::now() + 20s;
    for (;;) {
      auto f = request("anything");
      e = remote_error(f);
      // After 20 seconds the last error is returned whatever its code, so callers still have to
      // compare the code.
      if (e.code == code || Clock::now() > deadline) return e;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Takes the result out of the future, so it works once per request. When there is no answer or
  // no remote error it records a failure and returns an empty error, because the ASSERT macros
  // cannot be used in a function that returns a value.
  static ipc::IpcError remote_error(std::future<Expected<json, ipc::ClientError>>& f,
                                    std::chrono::seconds limit = 20s) {
    if (f.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    Expected<json, ipc::ClientError> r = f.get();
    if (r || r.error().kind() != ipc::ClientError::Kind::Remote) {
      ADD_FAILURE() << "expected a remote error";
      return {};
    }
    return r.error().remote_error();
  }

  template <class T>
  T run(asio::awaitable<T> aw) {
    return block_on(rt_.executor(), std::move(aw));
  }

  // Declared first, so it captures from before the runtime starts until after it has gone.
  LogCapture logs_;
  runtime::Runtime rt_;
  std::optional<ipc::IpcClient> client_;
  std::optional<sidecar::Supervisor> sup_;
  runtime::TaskHandle task_;
};

TEST_F(SupervisedTest, RealSidecarHandshakesAndAnswersTheDiagnosticCommands) {
  RealResources res;
  start(res.config());
  ASSERT_TRUE(wait_port(sup_->proxy));

  CommandResult echoed = run(ping(sup_->client, "h\u00e9 \"there\""));
  ASSERT_TRUE(echoed) << echoed.error();
  // json("...") makes a JSON string and does not parse its text: ping returns the payload as a
  // string.
  EXPECT_EQ(echoed.value(), json("{\"message\":\"h\u00e9 \\\"there\\\"\"}"));
  CommandResult empty = run(ping(sup_->client, std::nullopt));
  EXPECT_EQ(empty.value(), json("{\"message\":\"\"}"));

  CommandResult five = run(stream_test(sup_->client, std::nullopt));
  ASSERT_TRUE(five) << five.error();
  ASSERT_EQ(five.value().size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(five.value()[i]["seq"], i);
  // A count of 0 is passed on and gives an empty array; only an absent count means five.
  CommandResult none = run(stream_test(sup_->client, 0));
  EXPECT_EQ(none.value(), json::array());
}

// Cuts out what stands between "(pid=" and the next parenthesis: "(pid=42)" gives "42". Without
// the marker the result is empty.
std::string handshake_pid(const std::string& record) {
  const auto at = record.find("(pid=");
  return at == std::string::npos ? "" : record.substr(at + 5, record.find(')', at) - at - 5);
}

// Real timings: a sidecar killed from outside is reported with its signal and replaced
// about one second later.
TEST_F(SupervisedTest, RealSidecarKilledFromOutsideIsReplacedAfterThePause) {
  RealResources res;
  start(res.config());
  const std::optional<std::string> first = wait_log(logs_, "sidecar handshake:");
  ASSERT_TRUE(first);
  const std::string pid = handshake_pid(*first);
  ASSERT_FALSE(pid.empty());

  // Read before the signal is sent, so the measured time cannot come out shorter than the real
  // pause.
  const auto killed = Clock::now();
  ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
  EXPECT_TRUE(wait_log(logs_, "sidecar exited: signal: 9 (SIGKILL); stderr tail:\n"));
  std::optional<std::string> second;
  // The first handshake stays in the captured log, so the replacement is recognised by its
  // different pid.
  ASSERT_TRUE(eventually([&] {
    for (const auto& line : logs_.lines()) {
      if (line.find("sidecar handshake:") != std::string::npos && handshake_pid(line) != pid) {
        second = line;
        return true;
      }
    }
    return false;
  }));
  EXPECT_GE(Clock::now() - killed, 1s);
  // The client from before the loss reaches the new process; callers need not fetch another.
  EXPECT_TRUE(run(ping(sup_->client, "again")));
}

TEST_F(SupervisedTest, ExitWithARequestPendingFailsItWithTheExitAndTheStderrTail) {
  // More lines than the tail holds: of 300 the newest 256 remain, which are 45 to 300.
  FakeSidecar fake("exit_on_request", {{"lines", 300}});
  start(fast(fake.config()));
  ASSERT_TRUE(wait_port(sup_->proxy));
  auto pending = request("anything");
  const ipc::IpcError e = remote_error(pending);
  ASSERT_EQ(e.code, "sidecar.exited");
  EXPECT_FALSE(e.reason);
  EXPECT_EQ(
      e.details,
      json({{"context", {{"reason", "exit status: 1"}, {"stderr_tail", lines_from(45, 300)}}}}));
  EXPECT_EQ(
      ipc::ClientError::remote(e).to_ui_error().find("{\"code\":\"sidecar.exited\",\"details\""),
      0u);
  // The next process is up again and reports only its own lines the next time.
  const ipc::IpcError again = failure_with("sidecar.exited");
  ASSERT_TRUE(again.details);
  EXPECT_EQ(again.details->at("context").at("stderr_tail"), lines_from(45, 300));
}

TEST_F(SupervisedTest, SidecarThatNeverAnswersPingIsGivenUpAfterThreeMisses) {
  FakeSidecar fake("silent");
  start(fast_heartbeat(fake.config()));
  ASSERT_TRUE(wait_port(sup_->proxy));
  auto pending = request("anything");
  const ipc::IpcError e = remote_error(pending);
  EXPECT_EQ(e.code, "sidecar.heartbeat_failed");
  EXPECT_EQ(e.details, json({{"context", {{"stderr_tail", "silent sidecar up"}}}}));
  int timeouts = 0;
  for (const auto& line : logs_.lines())
    timeouts += line == "warn app_lib::sidecar: heartbeat timeout";
  // At least three, not exactly three: the replacement process is just as silent and may have
  // added a time-out of its own by now.
  EXPECT_GE(timeouts, 3);
  EXPECT_TRUE(wait_log(logs_, "sidecar heartbeat failed; stderr tail:\nsilent sidecar up"));
}

// Real timings: three pauses of 5 seconds, each followed by a 5-second time-out.
TEST_F(SupervisedTest, SilentSidecarWithRealTimingsFailsItsWaitersAfterAboutThirtySeconds) {
  FakeSidecar fake("silent");
  start(fake.config());
  ASSERT_TRUE(wait_port(sup_->proxy));
  const auto started = Clock::now();
  auto pending = request("anything");
  EXPECT_EQ(remote_error(pending, 45s).code, "sidecar.heartbeat_failed");
  // Three rounds of 5 + 5 seconds make 30. The clock starts only once the port is seen, when the
  // first pause is already running, hence one second less.
  EXPECT_GE(Clock::now() - started, 29s);
}

TEST_F(SupervisedTest, GarbageLinesAreSkippedAndTheNextFrameIsDelivered) {
  // Text that is no JSON, an empty line and an object without `kind`, all sent ahead of the good
  // frame. None of them may end the reader.
  FakeSidecar fake("stdout_lines", {{"before", {"not a frame", "", "{\"id\":\"x\"}"}}});
  start(fast(fake.config()));
  EXPECT_EQ(wait_port(sup_->proxy), 2);
  EXPECT_TRUE(run(ping(sup_->client, "hi")));
  const std::optional<std::string> record = wait_log(logs_, "sidecar frame parse error: ");
  ASSERT_TRUE(record);
  EXPECT_THAT(*record, testing::EndsWith(": not a frame"));
  EXPECT_TRUE(wait_log(logs_, "missing field `kind`"));
}

TEST_F(SupervisedTest, LineOfExactlyTheLimitIsAFrameAndALongerOneEndsTheReader) {
  {
    FakeSidecar fake("stdout_lines", {{"pad_to", sidecar::kMaxLineBytes}});
    start(fast(fake.config()));
    EXPECT_EQ(wait_port(sup_->proxy, 1), 2);
    // Port 1 is logged although the port ends up as 2, so both handshakes were read.
    EXPECT_TRUE(wait_log(logs_, "sidecar handshake: proxy_port=1 "));
    EXPECT_TRUE(run(ping(sup_->client, "after")));
    // Ends the supervisor while its fake sidecar still exists, and lets start() be used again
    // below.
    stop();
  }
  FakeSidecar fake("stdout_lines", {{"pad_to", sidecar::kMaxLineBytes + 1}});
  // After the over-long line nothing more is read from the process, so its answers to pings go
  // unseen and the loss shows up as a failed heartbeat.
  start(fast_heartbeat(fake.config()));
  EXPECT_EQ(failure_with("sidecar.heartbeat_failed").code, "sidecar.heartbeat_failed");
  EXPECT_TRUE(wait_log(logs_, "sidecar stdout codec error: line longer than 8388608 bytes"));
  EXPECT_FALSE(sup_->proxy.port());
}

TEST_F(SupervisedTest, SidecarThatClosesItsStandardInputLeavesNoWriter) {
  FakeSidecar fake("closes_stdin");
  start(fast(fake.config()));
  ASSERT_TRUE(wait_port(sup_->proxy));
  std::this_thread::sleep_for(100ms);  // let it close its end
  auto lost = request("first");
  // Wait for the failed write before sending again: only then is the writer known to be gone, and
  // the second request is refused at once instead of being written.
  EXPECT_TRUE(wait_log(logs_, "sidecar stdin write failed: "));
  auto refused = request("second");
  EXPECT_EQ(remote_error(refused, 5s).code, "sidecar.no_writer");
}

TEST_F(SupervisedTest, ShutdownKillsTheRunningSidecarAndWhatItStartedWithoutFailingWaiters) {
  FakeSidecar fake("tells_requests");
  start(fake.config());
  const std::optional<std::string> ready = wait_log(logs_, "sidecar handshake:");
  ASSERT_TRUE(ready);
  auto pending = request("anything");
  // Waiting at the sidecar, not still on its way to the writer (which would refuse it).
  ASSERT_TRUE(wait_log(logs_, "sidecar stderr: got anything"));
  stop();
  // No waiting needed: stop() has already seen the task end.
  EXPECT_TRUE(wait_log(logs_, "info app_lib::sidecar: sidecar supervisor exiting on shutdown", 0s));
  // The request stays unanswered, for shutdown sends no fail-all, and client_ still keeps the
  // router alive.
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
  EXPECT_TRUE(gone(std::stoi(handshake_pid(*ready))));
}

TEST_F(SupervisedTest, ShutdownDuringAPauseEndsAtOnceAndShutdownBeforeTheFirstWatchIsKept) {
  sidecar::SidecarConfig missing = sidecar::resolve_paths("/nonexistent");
  // Longer than the 15 seconds stop() allows, so the task can end in time only if shutdown
  // interrupts the pause.
  missing.backoff_initial = 60s;
  start(missing);
  ASSERT_TRUE(wait_log(logs_, "sidecar spawn failed: "));
  const auto asked = Clock::now();
  stop();
  EXPECT_LT(Clock::now() - asked, 1s);
  // Shutdown during a pause ends the task without this message.
  EXPECT_FALSE(wait_log(logs_, "exiting on shutdown", 0s));

  // Dropped before the task can have registered for the notification.
  RealResources res;
  start(res.config());
  stop();
}

// A preview server that the sidecar started must not outlive it holding its port.
TEST_F(SupervisedTest, ChildrenOfALostSidecarAreGoneBeforeTheNextOneStarts) {
  FakeSidecar fake("with_child");
  start(fast(fake.config()));
  const ipc::IpcError e = failure_with("sidecar.exited");
  ASSERT_TRUE(e.details);
  std::istringstream tail(e.details->at("context").at("stderr_tail").get<std::string>());
  std::string word;
  pid_t child = 0;
  int port = 0;
  // The stderr line has the form "child <pid> <port>", naming the process the sidecar started and
  // the port it holds.
  tail >> word >> child >> port;
  ASSERT_EQ(word, "child");
  EXPECT_TRUE(eventually([&] { return port_free(static_cast<std::uint16_t>(port)); }, 2s));
  EXPECT_TRUE(gone(child));
}

// The supervisor alone, with the test in the router's place, so that every message it sends
// is seen with the time it arrived.
class SupervisorAloneTest : public testing::Test {
 protected:
  // The time is when the test's thread took the message, not when the supervisor sent it.
  struct Seen {
    ipc::RouterMsg msg;
    Clock::time_point at;
  };

  SupervisorAloneTest() : rt_(4) {
    std::pair<ipc::RouterTx, chan::Receiver<ipc::RouterMsg>> ch =
        chan::make_channel<ipc::RouterMsg>(ipc::kQueueCapacity);
    tx_ = std::move(ch.first);
    rx_ = std::move(ch.second);
  }
  ~SupervisorAloneTest() override {
    // There is no Supervisor object here whose destruction would ask for the shutdown, so the
    // fixture fires it.
    shutdown_->fire();
    EXPECT_TRUE(eventually([&] { return task_.finished(); }, 15s));
  }

  void start(sidecar::SidecarConfig config) {
    task_ = runtime::spawn(rt_.executor(), sidecar::supervise(rt_.executor(), std::move(config),
                                                              ipc::IpcClient(tx_), tx_, shutdown_));
  }

  // The next fail-all. Writers are kept so that the sidecar's standard input stays open.
  std::optional<Seen> next_failure(std::chrono::milliseconds limit = 20s) {
    // Messages other than a fail-all are dropped. The limit starts anew for each message, so the
    // whole wait can be longer than `limit`.
    for (;;) {
      std::optional<ipc::RouterMsg> msg = block_on(rt_.executor(), receive(rx_, limit));
      if (!msg) return std::nullopt;
      if (auto* w = std::get_if<ipc::RouterMsg::SetWriter>(&msg->value)) {
        writers_.push_back(std::move(w->writer));
      } else if (msg->value.index() == 3) {
        // Index 3 is the FailAll alternative, which error_of() relies on.
        return Seen{std::move(*msg), Clock::now()};
      }
    }
  }

  // The reference points into `seen`, which must outlive it. Any message other than a fail-all
  // would make std::get throw.
  static const ipc::IpcError& error_of(const Seen& seen) {
    return std::get<ipc::RouterMsg::FailAll>(seen.msg.value).error;
  }

  static asio::awaitable<std::optional<ipc::RouterMsg>> receive(chan::Receiver<ipc::RouterMsg>& rx,
                                                                std::chrono::milliseconds limit) {
    const asio::any_io_executor ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, limit);
    auto msg = rx.async_receive(use_awaitable);
    auto deadline = timer.async_wait(use_awaitable);
    // Whichever finishes first cancels the other. Index 0 is the receive and index 1 the timer; a
    // time-out is returned as nullopt, just like an empty receive.
    std::variant<std::optional<ipc::RouterMsg>, std::monostate> first =
        co_await (std::move(msg) || std::move(deadline));
    if (first.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(first));
  }

  // Checks the pauses between fail-alls against `pauses`, within a scheduling allowance.
  void expect_pauses(const std::vector<Seen>& seen,
                     const std::vector<std::chrono::milliseconds>& pauses,
                     std::chrono::milliseconds allowance) {
    // Each pause lies between two failures, so there must be one failure more than pauses.
    ASSERT_EQ(seen.size(), pauses.size() + 1);
    for (std::size_t i = 0; i < pauses.size(); ++i) {
      const auto gap =
          std::chrono::duration_cast<std::chrono::milliseconds>(seen[i + 1].at - seen[i].at);
      // Each failure is timed when this thread gets to it: a late first reading shortens the
      // gap seen, so the lower bound allows a quarter of the pause (a halved pause still fails).
      EXPECT_GE(gap, pauses[i] - std::min(allowance, pauses[i] / 4)) << "pause " << i;
      // With a pause of 100ms and an allowance of 150ms the gap must be at least 75ms and less
      // than 250ms.
      EXPECT_LT(gap, pauses[i] + allowance) << "pause " << i;
    }
  }

  // Returns fewer than `count` when no failure comes within the limit, so callers check the size.
  std::vector<Seen> failures(std::size_t count) {
    std::vector<Seen> seen;
    while (seen.size() < count) {
      std::optional<Seen> s = next_failure();
      if (!s) break;
      seen.push_back(std::move(*s));
    }
    return seen;
  }

  runtime::Runtime rt_;
  ipc::RouterTx tx_;
  chan::Receiver<ipc::RouterMsg> rx_;
  std::shared_ptr<sidecar::Shutdown> shutdown_ = std::make_shared<sidecar::Shutdown>();
  runtime::TaskHandle task_;
  // Dropping these senders would close the standard input of the sidecars they belong to.
  std::vector<chan::Sender<ipc::Frame>> writers_;
};

TEST_F(SupervisorAloneTest, FailedStartsAreReportedAndRetriedAfterDoublingPauses) {
  LogCapture logs;
  start(fast(sidecar::resolve_paths("/nonexistent")));
  const std::vector<Seen> seen = failures(6);
  for (const Seen& s : seen) {
    EXPECT_EQ(error_of(s),
              (ipc::IpcError{"sidecar.spawn_failed", std::nullopt,
                             json({{"context", {{"error", "No such file or directory"}}}})}));
  }
  // Six failures give five pauses. They double from 100ms and then stay at the 400ms ceiling of
  // the shortened timings.
  expect_pauses(seen, {100ms, 200ms, 400ms, 400ms, 400ms}, 150ms);
  EXPECT_TRUE(wait_log(
      logs, "error app_lib::sidecar: sidecar spawn failed: No such file or directory", 0s));
}

TEST_F(SupervisorAloneTest, FailedStartsWithRealTimingsPauseOneTwoAndFourSeconds) {
  start(sidecar::resolve_paths("/nonexistent"));
  expect_pauses(failures(4), {1s, 2s, 4s}, 500ms);
}

TEST_F(SupervisorAloneTest, StderrThatIsNotUtf8IsKeptWithReplacementCharacters) {
  FakeSidecar fake("bad_stderr");
  start(fast(fake.config()));
  // The tail still ends with "after", so the bad bytes did not stop the reading of later lines.
  const std::optional<Seen> lost = next_failure();
  ASSERT_TRUE(lost);
  EXPECT_EQ(error_of(*lost),
            (ipc::IpcError{"sidecar.exited", std::nullopt,
                           json({{"context",
                                  {{"reason", "exit status: 1"},
                                   {"stderr_tail", "bad \uFFFD byte\nsplit \uFFFD\nafter"}}}})}));
}

TEST_F(SupervisorAloneTest, FailedStartRightAfterALossComesAfterOnePauseAndIsFollowedByTwo) {
  TempDir dir;
  FakeSidecar fake("bad_stderr");
  sidecar::SidecarConfig config = fast(fake.config());
  config.python = dir.path / "python3.14";
  // A link the test can remove: the first start succeeds through it, and once it is gone the next
  // one fails.
  std::filesystem::create_symlink("/usr/bin/python3", config.python);
  start(config);
  std::vector<Seen> seen;
  std::optional<Seen> lost = next_failure();
  ASSERT_TRUE(lost);
  // Has to happen within the 100ms pause after the loss, before the supervisor starts the next
  // process.
  std::filesystem::remove(config.python);
  seen.push_back(std::move(*lost));
  for (Seen& s : failures(2)) seen.push_back(std::move(s));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(error_of(seen[0]).code, "sidecar.exited");
  EXPECT_EQ(error_of(seen[1]).code, "sidecar.spawn_failed");
  // The pause after the loss is already the first step of the doubling, so the failed start is
  // followed by 200ms and not by another 100ms.
  expect_pauses(seen, {100ms, 200ms}, 150ms);
}

// The shell may have other children (a browser opener, say): they are not the supervisor's to
// reap.
TEST_F(SupervisorAloneTest, OtherChildrenOfTheShellAreNotReaped) {
  pid_t other = 0;
  char true_path[] = "/bin/true";
  char* argv[] = {true_path, nullptr};
  // /bin/true exits at once and stays a zombie until somebody waits for it.
  ASSERT_EQ(::posix_spawn(&other, true_path, nullptr, nullptr, argv, environ), 0);
  FakeSidecar fake("bad_stderr");
  start(fast(fake.config()));
  // Two losses mean that the supervisor has gone through the end of a child of its own twice while
  // the other one was waiting.
  EXPECT_EQ(failures(2).size(), 2u);
  siginfo_t info{};
  // If the supervisor had reaped every child, this would fail with ECHILD. With WNOHANG a child
  // that is still running also gives 0 but leaves si_pid at zero, so the pid is checked as well.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOHANG), 0);
  EXPECT_EQ(info.si_pid, other);
}

}  // namespace
