// File commands; the sidecar confines and reads the files.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> fs_commands() {
  static const std::vector<Forward> rows = {
      {"fs_list_dir", "fs.list_dir", {text("path")}},
      {"fs_read_text_file", "fs.read_text_file", {text("path")}},
  };
  return rows;
}

}  // namespace commands
