// The sidecar's schema cache; the payload itself is the params.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> schema_cache_commands() {
  static const std::vector<Forward> rows = {
      {"schema_cache_get", "schema_cache.get", {value("payload").whole()}},
      {"schema_cache_put", "schema_cache.put", {value("payload").whole()}},
      {"schema_cache_invalidate", "schema_cache.invalidate", {value("payload").whole()}},
  };
  return rows;
}

}  // namespace commands
