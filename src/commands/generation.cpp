// Generation, generated artifacts and cloud pickup.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> generation_commands() {
  static const std::vector<Forward> rows = {
      {"gen_generate",
       "gen.generate",
       {text("apiType"),
        opt_text("tableName"),
        opt_text_list("tableNames"),
        opt_text("bundleName"),
        opt_text_list("selectedColumns").or_else(json::array()),
        opt_value("selectedColumnsByTable"),
        opt_text("customQuery"),
        opt_text("endpointName"),
        opt_text("schema"),
        opt_text_or_null_list("schemas"),
        opt_value("columnsByTable"),
        opt_value("indexesByTable"),
        opt_value("fieldMappingByTable"),
        opt_value("mutationPolicyByTable"),
        opt_value("maskedColumnsByTable"),
        opt_value("omittedColumnsByTable"),
        opt_value("toolRoleGrants"),
        opt_boolean("enableAudit"),
        opt_boolean("enableRollback"),
        opt_text("dbRole"),
        opt_value("abacPolicy")}},
      {"gen_read_artifact_zip", "gen.read_artifact_zip", {text("artifactPath")}},
      {"gen_save_artifact",
       "gen.save_artifact",
       {text("artifactPath"), opt_text("destination"), opt_text("fileName")}},
      {"gen_publish",
       "gen.publish",
       {text("generationId"), text("bundleName"), text("apiType"), opt_text("userSub")}},
      {"gen_pickup",
       "gen.pickup",
       {text("downloadUrl"), text("generationId"), text("apiType").as("type")}},
  };
  return rows;
}

}  // namespace commands
