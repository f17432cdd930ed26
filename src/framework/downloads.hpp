// Where a file that the page downloads is saved: a safe base name of the suggested name, in the
// download folder, never over an existing file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace framework {

// The last path component of the suggestion without control characters, leading dots and
// surrounding blanks; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// `dir`/`name`, or "stem (n).ext" with the first n for which no file exists.
std::filesystem::path unique_destination(const std::filesystem::path& dir, const std::string& name);

}  // namespace framework
