// Generation history, its retention settings and the status snapshot.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> history_commands() {
  // In history_list the payload itself becomes the params: {"payload": {"limit": 10}} sends
  // {"limit": 10}, and an absent or null payload sends an empty object. Rows without arguments
  // also send an empty object, because build_params starts from one.
  static const std::vector<Forward> rows = {
      {"status_snapshot", "status.snapshot", {}},
      {"settings_clear_history", "settings.clear_history", {}},
      {"settings_set_retention", "settings.set_retention", {text("retention")}},
      {"settings_get_retention", "settings.get_retention", {}},
      {"history_sync", "history.sync", {}},
      {"history_diff_generated", "history.diff_generated", {text("generationId")}},
      {"history_regenerate", "history.regenerate", {text("generationId")}},
      {"history_list", "history.list", {opt_value("payload").whole().or_else(json::object())}},
      {"history_get", "history.get", {text("genId")}},
      {"history_find_by_cloud_gen_id", "history.find_by_cloud_gen_id", {text("generationId")}},
      {"history_delete", "history.delete", {text("genId")}},
  };
  return rows;
}

}  // namespace commands
