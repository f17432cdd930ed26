// The real program under Xvfb, as in production (no WebDriver), against the floor: a bare
// WebKitGTK window (floor_window) started in turns with it. For each: time from exec to the
// first answered message, seen on standard error, and memory two seconds later: the program and
// its WebKit processes as PSS (shared pages count once), RSS and USS (pages of their own); the
// app's sidecar apart. Every process of a run is ended by its pid before the next starts. Needs
// Xvfb and a built velquor-apidravin.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path executable() {
  if (const char* env = std::getenv("VELQUOR_APP")) return env;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velquor-apidravin";
}

// Starts Xvfb on a free display number (it reports it on a pipe).
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 3);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1600x1000x24",
             nullptr);
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n > 0) display = ":" + std::string(buf, static_cast<std::size_t>(n - 1));
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

// The process and every process below it.
std::vector<pid_t> tree(pid_t root) {
  const auto ppid = parents();
  std::vector<pid_t> out = {root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const auto& [p, parent] : ppid) {
      if (parent == out[i]) out.push_back(p);
    }
  }
  return out;
}

struct Memory {
  long pss_kib = 0;  // shared pages count once across the processes that map them
  long rss_kib = 0;
  long uss_kib = 0;  // pages of these processes alone

  void add(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (rollup >> key) {
      long kib = 0;
      if (key == "Pss:") {
        rollup >> kib;
        pss_kib += kib;
      } else if (key == "Rss:") {
        rollup >> kib;
        rss_kib += kib;
      } else if (key == "Private_Clean:" || key == "Private_Dirty:") {
        rollup >> kib;
        uss_kib += kib;
      }
      rollup.ignore(1 << 12, '\n');
    }
  }
};

struct Run {
  double to_first_answer_ms = 0;
  Memory window;   // the program and its WebKit processes
  Memory sidecar;  // the app's Python sidecar, on its own
};

bool is_python(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  comm >> name;
  return name.rfind("python", 0) == 0;
}

// Ends the process and everything below it, each by its pid (the sidecar runs in a process
// group of its own and WebKit's helpers outlive a killed parent for a while), and waits until
// they are gone so the next run starts on a quiet machine.
void end_tree(pid_t root) {
  const std::vector<pid_t> pids = tree(root);
  for (pid_t p : pids) kill(p, SIGKILL);
  waitpid(root, nullptr, 0);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (pid_t p : pids) {
    while (kill(p, 0) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// Starts `argv`, times exec to the first line of standard error holding `answer`, measures
// memory two seconds later, then ends it.
Run start_once(const std::vector<std::string>& argv, const std::string& display,
               const fs::path& home, const std::vector<std::string>& answers) {
  int out[2];
  if (pipe(out) != 0) return {};
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 2);
    close(out[0]);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("VELQUOR_LOG", "debug", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  Run r;
  std::string buf;
  char chunk[4096];
  for (bool seen = false; !seen;) {
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
    for (const auto& a : answers) seen = seen || buf.find(a) != std::string::npos;
    if (seen) {
      r.to_first_answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
  }
  // Drained on a thread of its own: a full pipe would stall the program's logging.
  std::thread drain([fd = out[0]] {
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
    close(fd);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (pid_t p : tree(pid)) (is_python(p) ? r.sidecar : r.window).add(p);
  end_tree(pid);
  drain.join();
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Runs the app and the floor (a bare WebKitGTK window) in turns, so the machine's noise falls
// on both alike; reports each median and the app's share of the floor.
void BM_AppStartup(benchmark::State& state) {
  const fs::path exe = executable();
  const fs::path floor = fs::read_symlink("/proc/self/exe").parent_path() / "floor_window";
  if (!fs::exists(exe) || !fs::exists(floor)) {
    state.SkipWithError("velquor-apidravin or floor_window is not built");
    return;
  }
  Xvfb x;
  if (x.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const fs::path home = fs::temp_directory_path() / ("vq-startup-" + std::to_string(getpid()));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::vector<std::string> app = {exe.string()};
  const std::vector<std::string> bare = {floor.string()};
  const std::vector<std::string> app_answers = {"\" answered", "\" rejected"};
  const std::vector<std::string> floor_answers = {"answered"};
  start_once(app, x.display, home, app_answers);  // warm the caches
  start_once(bare, x.display, home, floor_answers);
  std::vector<double> app_ms, floor_ms, pss, rss, uss, floor_pss, floor_rss, floor_uss, side;
  for (auto _ : state) {
    const Run a = start_once(app, x.display, home, app_answers);
    const Run f = start_once(bare, x.display, home, floor_answers);
    state.SetIterationTime(a.to_first_answer_ms / 1000.0);
    app_ms.push_back(a.to_first_answer_ms);
    floor_ms.push_back(f.to_first_answer_ms);
    pss.push_back(a.window.pss_kib / 1024.0);
    rss.push_back(a.window.rss_kib / 1024.0);
    uss.push_back(a.window.uss_kib / 1024.0);
    floor_pss.push_back(f.window.pss_kib / 1024.0);
    floor_rss.push_back(f.window.rss_kib / 1024.0);
    floor_uss.push_back(f.window.uss_kib / 1024.0);
    side.push_back(a.sidecar.pss_kib / 1024.0);
  }
  state.counters["app_ms"] = median(app_ms);
  state.counters["floor_ms"] = median(floor_ms);
  state.counters["start_x_floor"] = median(app_ms) / median(floor_ms);
  state.counters["pss_MiB"] = median(pss);
  state.counters["floor_pss_MiB"] = median(floor_pss);
  state.counters["pss_x_floor"] = median(pss) / median(floor_pss);
  state.counters["rss_MiB"] = median(rss);
  state.counters["floor_rss_MiB"] = median(floor_rss);
  state.counters["uss_MiB"] = median(uss);
  state.counters["floor_uss_MiB"] = median(floor_uss);
  state.counters["sidecar_pss_MiB"] = median(side);
  state.counters["exe_MiB"] = static_cast<double>(fs::file_size(exe)) / (1024.0 * 1024.0);
  fs::remove_all(home);
}

}  // namespace

BENCHMARK(BM_AppStartup)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
