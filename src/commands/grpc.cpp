// The gRPC tester's unary operations; streaming calls go through the stream commands.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> grpc_commands() {
  static const std::vector<Forward> rows = {
      {"grpc_disconnect", "grpc.disconnect", {text("connectionId")}},
      {"grpc_invoke_unary",
       "grpc.invoke_unary",
       {text("connectionId"), text("method"), value("requestJson"), text_pairs("metadata"),
        u64("deadlineMs")}},
      {"grpc_describe_method", "grpc.describe_method", {text("connectionId"), text("method")}},
      {"grpc_list_methods", "grpc.list_methods", {text("connectionId")}},
      {"grpc_connect",
       "grpc.connect",
       {text("targetUrl"), boolean("tls"), opt_text("caCertPath"), opt_text("clientCertPath"),
        opt_text("clientKeyPath")}},
  };
  return rows;
}

}  // namespace commands
