/*
 * Checks how a suggested download name becomes a plain file name and how a free path is chosen for
 * it in a directory. Names lose their directories, leading dots, outer spaces and control
 * characters, and fall back to "download" when nothing is left.
 */
#include "framework/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace framework;

TEST(Downloads, SafeBaseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"error-internal-1.json", "error-internal-1.json"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\draft.json", "draft.json"},
      {".bashrc", "bashrc"},
      {"..", "download"},
      {"", "download"},
      {"  spaced  .yaml  ", "spaced  .yaml"},
      {"line\nbreak\t.json", "linebreak.json"},
      {"dir/", "download"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_download_name(in), out) << in;
  const std::string longest = safe_download_name(std::string(300, 'a') + ".json");
  // The cut falls on the stem: 195 letters stay in front of the five characters of ".json".
  EXPECT_EQ(longest.size(), 200u);
  EXPECT_TRUE(longest.ends_with(".json"));
}

TEST(Downloads, NeverOverAnExistingFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vq-downloads-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char* expected : {"report.json", "report (1).json", "report (2).json"}) {
    const auto p = unique_destination(dir, "report.json");
    EXPECT_EQ(p.filename(), expected);
    // Creating the file makes the next call move on to the next number.
    std::ofstream(p) << "x";
  }
  EXPECT_EQ(unique_destination(dir, "Makefile").filename(), "Makefile");
  std::ofstream(dir / "Makefile") << "x";
  EXPECT_EQ(unique_destination(dir, "Makefile").filename(), "Makefile (1)");
  std::filesystem::remove_all(dir);
}
