/*
 * Tests opening addresses by putting a shell script named xdg-open first on PATH and reading what
 * it wrote. Each run leaves one file, named after its pid, so a test can check how often the
 * opener started, which arguments it got and whether its process was reaped. The fixture changes
 * PATH and VQ_OPENER_OUT for the whole process, so its tests cannot run side by side in one
 * process. A last test, without the fixture, checks the status that app_quit passes to its
 * callback.
 */
#include "links/url_opening.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A fake opener first on PATH: each run writes its argument count and arguments to a file
// named after its pid in the folder of VQ_OPENER_OUT.
class FakeOpener : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velquor-opener-XXXXXX").string();
    // mkdtemp() writes the final name into pattern, so root_ can only be set afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "out");
    const fs::path script = root_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "f=\"$VQ_OPENER_OUT/$$\"\n"
                             "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                             "> \"$f.tmp\"\n"
                             "mv \"$f.tmp\" \"$f\"\n";
    fs::permissions(script, fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old PATH stays behind the fake folder because the script itself needs mv.
    set_path((root_ / "bin").string() + ":" + old_path_);
    ::setenv("VQ_OPENER_OUT", (root_ / "out").c_str(), 1);
  }
  void TearDown() override {
    set_path(old_path_);
    ::unsetenv("VQ_OPENER_OUT");
    fs::remove_all(root_);
  }
  static void set_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

  // Waits for `count` finished runs; gives pid and "count\nargs" of each.
  std::map<int, std::string> runs(std::size_t count) {
    std::map<int, std::string> found;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each pass starts afresh. At the deadline whatever was found is returned, so callers check
      // the size themselves.
      found.clear();
      for (const auto& e : fs::directory_iterator(root_ / "out")) {
        if (e.path().extension() == ".tmp") continue;
        std::stringstream text;
        text << std::ifstream(e.path()).rdbuf();
        found[std::stoi(e.path().filename().string())] = text.str();
      }
      if (found.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return found;
  }

  fs::path root_;
  std::string old_path_;
};

// Signal 0 delivers nothing and only asks whether the pid exists.
bool reaped(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // A zombie keeps its pid until its parent waits for it.
    if (::kill(pid, 0) == -1 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

TEST_F(FakeOpener, RefusesAddressesWithoutAnHttpPrefix) {
  for (const std::string url :
       {"HTTPS://example.com", " https://example.com", "https:/x", "http:", "mailto:a@example.com",
        "file:///etc/passwd", "velquor://run", "javascript:alert(1)", ""}) {
    const auto r = open_external_url(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), "refusing to open non-http(s) URL: " + url);
  }
  // Only the accepted address below may have started an opener.
  ASSERT_TRUE(open_external_url("https://accepted"));
  const auto found = runs(1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->second, "1\nhttps://accepted\n");
}

TEST_F(FakeOpener, HandsTheAddressOnUnchangedAsTheOnlyArgumentAndReapsIt) {
  const std::vector<std::string> urls = {"https://", "http://",
                                         "https://ex ample.com/a b?c=$HOME&d=`x`;e|f#g",
                                         "http://example.com/'quoted' \"twice\"\\"};
  for (const auto& url : urls) {
    const auto r = open_external_url(url);
    ASSERT_TRUE(r) << url << ": " << r.error();
    EXPECT_EQ(r.value(), nlohmann::json(nullptr));
  }
  const auto found = runs(urls.size());
  // Sets, because the openers may finish in another order than they were started and pids say
  // nothing about which address they got.
  std::set<std::string> got, want;
  for (const auto& [pid, text] : found) {
    got.insert(text);
    EXPECT_TRUE(reaped(pid)) << "opener " << pid << " was left a zombie";
  }
  for (const auto& url : urls) want.insert("1\n" + url + "\n");
  EXPECT_EQ(got, want);
}

TEST_F(FakeOpener, StartErrorsAreReportedAsText) {
  const auto nul = open_external_url(std::string("https://a\0b", 11));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "nul byte found in provided data");

  // This replaces PATH entirely, so the lookup fails with ENOENT, which is error 2. TearDown()
  // puts the old value back.
  set_path((root_ / "out").string());  // no opener there
  const auto missing = open_external_url("https://example.com");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A count of 0 is met at once, so this looks a single time without waiting.
  EXPECT_TRUE(runs(0).empty());
}

TEST(AppQuit, RequestsExitStatusZeroAndAnswersNull) {
  std::vector<int> requested;
  const auto r = app_quit([&](int status) { requested.push_back(status); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), nlohmann::json(nullptr));
  // The braces make a vector of one element, 0, so a second call or none would fail too.
  EXPECT_EQ(requested, std::vector<int>{0});
}
