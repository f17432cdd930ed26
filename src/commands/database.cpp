// Database commands. The sidecar keeps the current connection; discovery works on it.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> database_commands() {
  static const std::vector<Forward> rows = {
      {"db_list_supported", "db.list_supported", {}},
      // The connection fields sit beside database_type here, but nest under db.connect.
      {"db_validate", "db.validate", {text("databaseType"), value("connectionParams").merged()}},
      {"db_connect", "db.connect", {text("databaseType"), value("connectionParams")}},
      {"db_schemas", "db.schemas", {}},
      {"db_tables", "db.tables", {opt_value("schemas")}},
      {"db_columns", "db.columns", {text("tableName"), opt_text("schema")}},
      {"db_validate_query", "db.validate_query", {text("query")}},
      {"db_preview_query", "db.preview_query", {text("query"), opt_u32("limit").or_else(5)}},
      {"db_row_counts", "db.row_counts", {value("pairs"), opt_boolean("noCache").or_else(false)}},
      {"db_column_counts",
       "db.column_counts",
       {value("pairs"), opt_boolean("noCache").or_else(false)}},
  };
  return rows;
}

}  // namespace commands
