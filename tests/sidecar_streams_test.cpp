/*
 * Checks the text handling between a sidecar's output streams and its readers, without starting a
 * process. Bytes are decoded with replacement characters, chunks are cut into lines, and the
 * newest lines are kept as a tail.
 */
#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "sidecar/sidecar_tasks.hpp"
#include "sidecar/stderr_tail.hpp"

namespace {

// A cut-off but so far correct sequence such as E2 82 gives one replacement. C0 can begin no
// sequence, so C0 AF gives two, one for each byte.
TEST(Utf8, IllFormedSequencesBecomeOneReplacementEach) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xE2\x82", fffd},                               // truncated at the end
      {"\xE2\x82x", fffd + "x"},                        // truncated in the middle
      {"\xC0\xAF", fffd + fffd},                        // overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::decode_lossy(c.in), c.out) << c.in;
    // Valid text is exactly the text that decoding leaves unchanged.
    EXPECT_EQ(utf8::valid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, PrefixCountsCharactersNotBytes) {
  EXPECT_EQ(utf8::prefix_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(utf8::prefix_chars("short", 200), "short");
}

TEST(LineBuffer, SplitsAtLineFeedsAcrossChunksAndKeepsTheUnendedRest) {
  sidecar::LineBuffer b;
  b.feed("one\r\ntw");
  EXPECT_EQ(b.take_line(), "one\r");
  EXPECT_EQ(b.take_line(), std::nullopt);
  // Only the unended "tw" counts as pending; the next chunk completes it to "two".
  EXPECT_EQ(b.pending(), 2u);
  b.feed("o\n\nthree");
  EXPECT_EQ(b.take_line(), "two");
  EXPECT_EQ(b.take_line(), "");
  EXPECT_EQ(b.take_line(), std::nullopt);
  EXPECT_EQ(b.take_rest(), "three");
  EXPECT_EQ(b.take_rest(), std::nullopt);
  EXPECT_EQ(sidecar::strip_cr("one\r"), "one");
}

TEST(StderrTail, KeepsTheNewest256LinesOldestFirst) {
  sidecar::StderrTail tail;
  EXPECT_EQ(tail.text(), "");
  for (int i = 1; i <= 300; ++i) tail.append("line " + std::to_string(i));
  const std::vector<std::string> lines = tail.lines();
  ASSERT_EQ(lines.size(), 256u);
  // 300 lines less the 256 kept drops the first 44.
  EXPECT_EQ(lines.front(), "line 45");
  EXPECT_EQ(lines.back(), "line 300");
  EXPECT_EQ(tail.text().substr(0, 16), "line 45\nline 46\n");
}

}  // namespace
