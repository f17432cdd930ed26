/*
 * Chooses the path for a download in two steps: safe_download_name reduces the suggested name to a
 * plain base name, and unique_destination then finds a free path for it in a folder. The second
 * step joins the name to the folder as given, so the first has to come before it. Neither creates
 * a file.
 */
#include "framework/downloads.hpp"

namespace framework {

namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts at most `max` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte to be dropped. If it is a continuation byte, the cut would fall inside
  // a character, so n moves back to its lead byte: "aé" is 3 bytes, and with max 2 only "a"
  // remains.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  // Both separators count on every platform, so "a\b/c.txt" gives "c.txt".
  const auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  // Leading dots and blanks go together, so ". .x" becomes "x", and "." or ".." end up empty and
  // take the fallback name.
  std::size_t start = 0;
  while (start < name.size() && (name[start] == '.' || is_blank(name[start]))) ++start;
  std::size_t end = name.size();
  while (end > start && is_blank(name[end - 1])) --end;
  name = name.substr(start, end - start);
  if (name.empty()) return "download";
  if (name.size() > kMaxNameBytes) {
    const auto dot = name.rfind('.');
    // The extension counts with its dot and is kept up to 16 bytes; a longer one is cut like the
    // rest. A 250-byte name ending in ".pdf" becomes 196 bytes of stem plus 4 of extension, 200 in
    // all.
    const std::string ext =
        dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
    name = cut_utf8(name.substr(0, name.size() - ext.size()), kMaxNameBytes - ext.size()) + ext;
  }
  return name;
}

std::filesystem::path unique_destination(const std::filesystem::path& dir,
                                         const std::string& name) {
  std::error_code ec;
  std::filesystem::path candidate = dir / name;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as taken.
  if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
  const auto dot = name.rfind('.');
  // Only the last dot splits the name: "a.tar.gz" becomes "a.tar (1).gz". A name that starts with
  // its only dot is all stem.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1;; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace framework
