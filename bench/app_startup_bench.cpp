// The real program under Xvfb: time from exec to the bridge's first answered command (the page
// asks for one while it boots), resident memory of the shell and its WebKit processes idle on
// the start page (proportional set size, so shared libraries count once), and the size of the
// executable. Needs Xvfb and a built velquor-apidravin.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Proportional set size: shared library pages count once across the processes that map them.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  while (status >> key) {
    if (key == "Pss:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The shell and every process below it except the sidecar (Python, measured on its own).
long tree_rss_kib(pid_t root, long& sidecar_kib) {
  const auto ppid = parents();
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [p, parent] : ppid) {
      if (parent == tree[i]) tree.push_back(p);
    }
  }
  long total = 0;
  sidecar_kib = 0;
  for (pid_t p : tree) {
    std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
    std::string name;
    comm >> name;
    if (name.rfind("python", 0) == 0) {
      sidecar_kib += rss_kib(p);
    } else {
      total += rss_kib(p);
    }
  }
  return total;
}

struct Run {
  double to_first_invoke_ms = 0;
  long rss_kib = 0;
  long sidecar_kib = 0;
};

Run start_once(const std::string& display, const fs::path& home, bool measure_memory) {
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
    const std::string exe = executable();
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  Run r;
  std::string buf;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
    if (buf.find("\" answered") != std::string::npos ||
        buf.find("\" rejected") != std::string::npos) {
      r.to_first_invoke_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
  }
  if (measure_memory) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    r.rss_kib = tree_rss_kib(pid, r.sidecar_kib);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  return r;
}

void BM_AppStartup(benchmark::State& state) {
  const fs::path exe = executable();
  if (!fs::exists(exe)) {
    state.SkipWithError("velquor-apidravin is not built");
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
  start_once(x.display, home, false);  // warm the caches
  std::vector<double> times;
  Run last;
  for (auto _ : state) {
    last = start_once(x.display, home, times.size() == 9);
    times.push_back(last.to_first_invoke_ms);
    state.SetIterationTime(last.to_first_invoke_ms / 1000.0);
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] =
      times.empty() ? 0 : (times[(times.size() - 1) / 2] + times[times.size() / 2]) / 2;
  state.counters["idle_pss_MiB"] = static_cast<double>(last.rss_kib) / 1024.0;
  state.counters["sidecar_pss_MiB"] = static_cast<double>(last.sidecar_kib) / 1024.0;
  state.counters["exe_MiB"] = static_cast<double>(fs::file_size(exe)) / (1024.0 * 1024.0);
  fs::remove_all(home);
}

}  // namespace

BENCHMARK(BM_AppStartup)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
