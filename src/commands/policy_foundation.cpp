// The workspace default of the access-policy claim mappings.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> policy_foundation_commands() {
  static const std::vector<Forward> rows = {
      {"policy_foundation_put", "policy_foundation.put", {opt_value("attributeSchema").same_key()}},
      {"policy_foundation_get", "policy_foundation.get", {}},
  };
  return rows;
}

}  // namespace commands
