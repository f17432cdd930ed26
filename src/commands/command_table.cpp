#include "commands/command_table.hpp"

#include "commands/exposure.hpp"
#include "commands/forward.hpp"
#include "commands/proxy.hpp"
#include "commands/qr.hpp"
#include "commands/servers.hpp"
#include "commands/stream_registry.hpp"
#include "commands/streaming.hpp"
#include "framework/app.hpp"
#include "framework/command_args.hpp"

namespace dispatch {

namespace {

namespace args = framework::args;
using framework::Invoke;
using ipc::json;

// The value of a read, or the read's failure as the command's outcome.
#define TRY_READ(var, expr)                                             \
  auto var##_read = (expr);                                             \
  if (!var##_read) co_return unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

// The application is held by the invocation itself and is not registered state, so it has its own
// reader, which reports absence in the same form as the state reads.
Expected<std::shared_ptr<const framework::App>, std::string> app_state(const Invoke& inv) {
  if (!inv.app) return unexpected(framework::state_missing(inv.name, "app"));
  return inv.app;
}

Expected<servers::Previews, std::string> previews(const Invoke& inv) {
  auto registry = state<ExposureRegistry>(inv, "registry");
  if (!registry) return unexpected(std::move(registry.error()));
  auto ports = state<PreviewPorts>(inv, "ports");
  if (!ports) return unexpected(std::move(ports.error()));
  auto lan = state<LanForwarders>(inv, "lan");
  if (!lan) return unexpected(std::move(lan.error()));
  auto live = state<LiveServers>(inv, "live");
  if (!live) return unexpected(std::move(live.error()));
  return servers::Previews{std::move(*registry), std::move(*ports), std::move(*lan),
                           std::move(*live)};
}

// Wraps the application as a plain event callback. The callback owns a shared pointer, so it stays
// usable for as long as someone keeps it. The result of emit is dropped: an event that cannot be
// delivered does not fail the command.
commands::Emit emitter(std::shared_ptr<const framework::App> app) {
  return [app = std::move(app)](const std::string& event, const json& payload) {
    (void)app->emit(event, payload);
  };
}

// Serves every forwarded row. The name is looked up a second time, now among the forwarding
// specifications, so a new forwarded command needs both a row in the table below and a
// specification; with only the row, the caller gets the command-not-found error.
asio::awaitable<CommandResult> cmd_forward(Invoke& inv) {
  const commands::Forward* spec = commands::find_forward(inv.name);
  if (!spec) co_return unexpected(framework::command_not_found(inv.name));
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  // An asio awaitable does not start until it is awaited, and it can only be moved, hence the
  // std::move on the next line. The specification, client and invocation are passed as lvalues and
  // must outlive the call: client is a shared pointer in this coroutine's frame, and inv belongs
  // to the dispatcher's task.
  auto call = commands::run_forward(*spec, *client, inv);
  co_return co_await std::move(call);
}

// Runs inline and is no coroutine, so it checks its read by hand: TRY_READ expands to co_return
// and cannot be used here.
CommandResult cmd_qr_svg(Invoke& inv) {
  auto url = args::text(inv, "url");
  if (!url) return unexpected(std::move(url.error()));
  return qr::qr_svg(*url);
}

// Nothing is awaited here; co_return alone makes this a coroutine, which gives it the signature a
// task row requires.
asio::awaitable<CommandResult> cmd_proxy_port(Invoke& inv) {
  TRY_READ(proxy, state<ipc::ProxyInfo>(inv, "proxy"));
  co_return proxy::proxy_port(*proxy);
}

asio::awaitable<CommandResult> cmd_proxy_url(Invoke& inv) {
  TRY_READ(proxy, state<ipc::ProxyInfo>(inv, "proxy"));
  TRY_READ(path, args::text(inv, "path"));
  co_return proxy::proxy_url(*proxy, path);
}

// The registry pointer and the id are moved into the call, so neither may be used after it is
// made.
asio::awaitable<CommandResult> cmd_stream_cancel(Invoke& inv) {
  TRY_READ(registry, state<StreamRegistry>(inv, "registry"));
  TRY_READ(sub_id, args::text(inv, "subId"));
  auto call = streaming::stream_cancel(std::move(registry), std::move(sub_id));
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> cmd_stream_end(Invoke& inv) {
  TRY_READ(registry, state<StreamRegistry>(inv, "registry"));
  TRY_READ(sub_id, args::text(inv, "subId"));
  auto call = streaming::stream_end(std::move(registry), std::move(sub_id));
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> cmd_stream_send_frame(Invoke& inv) {
  TRY_READ(registry, state<StreamRegistry>(inv, "registry"));
  TRY_READ(sub_id, args::text(inv, "subId"));
  // The payload is read as a raw value, not as text, and its shape is not checked in this handler.
  TRY_READ(payload, args::value(inv, "payload"));
  auto call =
      streaming::stream_send_frame(std::move(registry), std::move(sub_id), std::move(payload));
  co_return co_await std::move(call);
}

// Replies from inside, before the relay starts; the dispatcher's own reply afterwards finds
// the call answered and sends nothing.
asio::awaitable<CommandResult> cmd_stream_open(Invoke& inv) {
  // A read that fails here returns before deliver exists, so that error reaches the caller through
  // the dispatcher's ordinary reply.
  TRY_READ(app, app_state(inv));
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  TRY_READ(registry, state<StreamRegistry>(inv, "registry"));
  TRY_READ(cmd, args::text(inv, "cmd"));
  TRY_READ(payload, args::value(inv, "payload"));
  CommandResult outcome;
  // Captures inv and outcome by reference, so it must not be called once this coroutine has
  // finished. The reply is sent first because the move on the line after empties result.
  streaming::Deliver deliver = [&inv, &outcome](CommandResult result) {
    inv.reply.send(result);
    outcome = std::move(result);
  };
  auto call = streaming::stream_open(emitter(std::move(app)), *client, std::move(registry),
                                     std::move(cmd), std::move(payload), std::move(deliver));
  co_await std::move(call);
  // Hands back what was delivered. If deliver was never called, this is still the
  // default-constructed outcome, and the dispatcher sends that as the reply.
  co_return outcome;
}

asio::awaitable<CommandResult> cmd_servers_log_tail(Invoke& inv) {
  TRY_READ(app, app_state(inv));
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  TRY_READ(generation_id, args::text(inv, "generationId"));
  // An absent tailLines is not replaced by a default here; the value read is passed on as it is.
  TRY_READ(tail_lines, args::opt_u32(inv, "tailLines"));
  auto call = servers::servers_log_tail(emitter(std::move(app)), *client, std::move(generation_id),
                                        tail_lines);
  co_return co_await std::move(call);
}

// Works from the preview registries alone and never reads the sidecar client, so a missing client
// cannot fail this command. Headers and body are optional; method and path are required, and if
// both are missing the error names method.
asio::awaitable<CommandResult> cmd_servers_proxy_request(Invoke& inv) {
  TRY_READ(shared, previews(inv));
  TRY_READ(generation_id, args::text(inv, "generationId"));
  TRY_READ(method, args::text(inv, "method"));
  TRY_READ(path, args::text(inv, "path"));
  TRY_READ(headers, args::opt_text_map(inv, "headers"));
  TRY_READ(body, args::opt_text(inv, "body"));
  auto call =
      servers::servers_proxy_request(std::move(shared), std::move(generation_id), std::move(method),
                                     std::move(path), std::move(headers), std::move(body));
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> cmd_servers_set_exposure(Invoke& inv) {
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  TRY_READ(shared, previews(inv));
  TRY_READ(generation_id, args::text(inv, "generationId"));
  TRY_READ(port, args::u16(inv, "upstreamPort"));
  TRY_READ(mode, args::one_of(inv, "mode", {"local", "lan"}));
  auto call = servers::servers_set_exposure(*client, std::move(shared), std::move(generation_id),
                                            port, *parse_exposure_mode(mode));
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> cmd_servers_list(Invoke& inv) {
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  TRY_READ(shared, previews(inv));
  // The client is passed by dereference and stays owned by this frame for the whole await, while
  // the registries are moved into the call.
  auto call = servers::servers_list(*client, std::move(shared));
  co_return co_await std::move(call);
}

// Both generationId and serverKey are optional, and the handler accepts neither, one or both; what
// each combination means is left to servers_stop.
asio::awaitable<CommandResult> cmd_servers_stop(Invoke& inv) {
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  TRY_READ(shared, previews(inv));
  TRY_READ(generation_id, args::opt_text(inv, "generationId"));
  TRY_READ(server_key, args::opt_text(inv, "serverKey"));
  auto call = servers::servers_stop(*client, std::move(shared), std::move(generation_id),
                                    std::move(server_key));
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> cmd_servers_start(Invoke& inv) {
  // Read for its check, and not passed on: an invocation without an application fails here, before
  // any other read. The pointer also keeps the application alive until the coroutine ends.
  TRY_READ(app, app_state(inv));
  TRY_READ(client, state<ipc::IpcClient>(inv, "client"));
  TRY_READ(shared, previews(inv));
  TRY_READ(table_name, args::text(inv, "tableName"));
  TRY_READ(api_type, args::text(inv, "apiType"));
  // Optional and untyped: the database configuration is handed on as the raw value that was read.
  TRY_READ(db_config, args::opt_value(inv, "dbConfig"));
  TRY_READ(generation_id, args::opt_text(inv, "generationId"));
  TRY_READ(display_name, args::opt_text(inv, "displayName"));
  (void)app;
  auto call = servers::servers_start(*client, std::move(shared), std::move(table_name),
                                     std::move(api_type), std::move(db_config),
                                     std::move(generation_id), std::move(display_name));
  co_return co_await std::move(call);
}

#undef TRY_READ

// Fills the inline slot with null. The dispatcher picks the function pointer by the Runs value, so
// the two must agree in every row.
constexpr Command task(std::string_view name, TaskFn fn) { return {name, Runs::Task, nullptr, fn}; }
constexpr Command forwarded(std::string_view name) { return task(name, cmd_forward); }

constexpr Command kAreaCommands[] = {
    forwarded("fs_list_dir"),
    forwarded("fs_read_text_file"),
    forwarded("auth_open_signin_url"),
    forwarded("auth_clear_jwt"),
    forwarded("auth_complete_desktop_exchange"),
    forwarded("auth_revoke"),
    forwarded("auth_paste_token"),
    forwarded("auth_device_poll"),
    forwarded("auth_device_start"),
    forwarded("auth_refresh"),
    forwarded("grpc_disconnect"),
    forwarded("grpc_invoke_unary"),
    forwarded("grpc_describe_method"),
    forwarded("grpc_list_methods"),
    forwarded("grpc_connect"),
    task("stream_cancel", cmd_stream_cancel),
    task("stream_end", cmd_stream_end),
    task("stream_send_frame", cmd_stream_send_frame),
    task("stream_open", cmd_stream_open),
    forwarded("dravin_read_pickup_manifest"),
    forwarded("dravin_soap_wsdl"),
    forwarded("dravin_swagger_spec"),
    forwarded("mcp_client_config"),
    forwarded("mcp_preview_stop"),
    forwarded("mcp_preview_send"),
    forwarded("mcp_preview_start"),
    forwarded("policy_foundation_put"),
    forwarded("policy_foundation_get"),
    forwarded("schema_cache_invalidate"),
    forwarded("schema_cache_put"),
    forwarded("schema_cache_get"),
    {"qr_svg", Runs::Inline, cmd_qr_svg, nullptr},
    task("proxy_port", cmd_proxy_port),
    task("proxy_url", cmd_proxy_url),
    forwarded("status_snapshot"),
    forwarded("settings_clear_history"),
    forwarded("settings_set_retention"),
    forwarded("settings_get_retention"),
    forwarded("history_sync"),
    forwarded("history_diff_generated"),
    forwarded("history_regenerate"),
    forwarded("history_list"),
    forwarded("history_get"),
    forwarded("history_find_by_cloud_gen_id"),
    forwarded("history_delete"),
    forwarded("hv_read_artifact_files"),
    forwarded("hv_get_url"),
    forwarded("hv_draft_artifacts_available"),
    forwarded("hv_save_draft"),
    forwarded("hv_deploy"),
    forwarded("hv_publish_artifact"),
    forwarded("hv_health"),
    forwarded("hv_list_projects"),
    forwarded("hv_list_workspaces"),
    forwarded("drafts_resolve_conflict"),
    forwarded("drafts_list_conflicts"),
    forwarded("drafts_sync_all"),
    forwarded("drafts_start_syncing_as"),
    forwarded("drafts_restore"),
    forwarded("drafts_delete"),
    forwarded("drafts_save"),
    forwarded("drafts_get"),
    forwarded("drafts_list"),
    task("servers_log_tail", cmd_servers_log_tail),
    task("servers_proxy_request", cmd_servers_proxy_request),
    forwarded("servers_find_conflict"),
    forwarded("servers_restart"),
    forwarded("servers_rename"),
    task("servers_set_exposure", cmd_servers_set_exposure),
    forwarded("servers_active"),
    task("servers_list", cmd_servers_list),
    task("servers_stop", cmd_servers_stop),
    task("servers_start", cmd_servers_start),
    forwarded("gen_save_artifact"),
    forwarded("gen_read_artifact_zip"),
    forwarded("gen_publish"),
    forwarded("gen_pickup"),
    forwarded("gen_generate"),
    forwarded("db_preview_query"),
    forwarded("db_validate_query"),
    forwarded("db_column_counts"),
    forwarded("db_row_counts"),
    forwarded("db_columns"),
    forwarded("db_tables"),
    forwarded("db_schemas"),
    forwarded("db_validate"),
    forwarded("db_connect"),
    forwarded("db_list_supported"),
    forwarded("auth_session"),
    forwarded("auth_cloud_signout"),
    forwarded("auth_cloud_signin"),
    forwarded("auth_logout"),
    forwarded("auth_login"),
};

}  // namespace

// The table has static storage, so the span and pointers into it stay valid for the whole run.
std::span<const Command> area_commands() { return kAreaCommands; }

}  // namespace dispatch
