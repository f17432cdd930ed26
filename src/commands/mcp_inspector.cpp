// The MCP inspector: a generated MCP bundle run by the sidecar, and its client configuration.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> mcp_inspector_commands() {
  static const std::vector<Forward> rows = {
      {"mcp_client_config",
       "mcp.client_config",
       {text("bundleDir"), text("bundleName"), opt_value("dbConfig")}},
      {"mcp_preview_stop", "mcp.preview_stop", {text("previewId")}},
      {"mcp_preview_send", "mcp.preview_send", {text("previewId"), value("message")}},
      {"mcp_preview_start",
       "mcp.preview_start",
       {text("bundleDir"), text("bundleName"), text("dbPassword"), opt_text("role")}},
  };
  return rows;
}

}  // namespace commands
