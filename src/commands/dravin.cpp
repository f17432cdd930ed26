// Generated documents: OpenAPI, WSDL and the pickup manifest.
#include "commands/forward.hpp"

namespace commands {

// The rows are static, so the returned span and the row pointers find_forward keeps stay valid. A
// missing apiType is sent as "rest", a missing columnsInfo as null.
std::span<const Forward> dravin_commands() {
  static const std::vector<Forward> rows = {
      {"dravin_read_pickup_manifest", "dravin.read_pickup_manifest", {text("generationId")}},
      {"dravin_soap_wsdl", "dravin.soap_wsdl", {text("tableName")}},
      {"dravin_swagger_spec",
       "dravin.swagger_spec",
       {text("tableName"), opt_text("apiType").or_else("rest"), opt_value("columnsInfo"),
        opt_text("serverBaseUrl")}},
  };
  return rows;
}

}  // namespace commands
