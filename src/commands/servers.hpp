// The preview-server commands: the sidecar runs the servers; the shell records their exposure,
// enriches the listing with it, proxies requests to them and relays their logs.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/exposure.hpp"
#include "commands/lan_forwarder.hpp"
#include "commands/live_servers.hpp"
#include "commands/preview_ports.hpp"
#include "commands/relay.hpp"
#include "core/command_error.hpp"
#include "core/ipc.hpp"

namespace servers {

using ipc::json;
using Headers = std::map<std::string, std::string>;

inline constexpr const char* kStopNeedsId =
    "servers_stop requires either `generationId` or `serverKey`";

// The state the preview-server commands share: exposure, live ports, LAN forwarders and the
// servers that run as the sidecar last said.
struct Previews {
  std::shared_ptr<ExposureRegistry> registry;
  std::shared_ptr<PreviewPorts> ports;
  std::shared_ptr<LanForwarders> lan;
  std::shared_ptr<LiveServers> live;
};

// Registers a started server as local-only when the answer names its generation and port,
// which closes a LAN forwarder of that generation, and counts its port as live.
asio::awaitable<CommandResult> servers_start(ipc::IpcClient client, Previews previews,
                                             std::string table_name, std::string api_type,
                                             std::optional<json> db_config,
                                             std::optional<std::string> generation_id,
                                             std::optional<std::string> display_name);

// A successful stop closes the LAN forwarders of the keys given and ends their ports' liveness.
asio::awaitable<CommandResult> servers_stop(ipc::IpcClient client, Previews previews,
                                            std::optional<std::string> generation_id,
                                            std::optional<std::string> server_key);

// The sidecar's listing, each entry with a registered "server_key" gaining its exposure; the
// ports of its running servers count as live for the proxy.
asio::awaitable<CommandResult> servers_list(ipc::IpcClient client, Previews previews);
// The enrichment alone.
void add_exposure(json& listing, const ExposureRegistry& registry);

// "lan" opens a forwarder on <lan ip>:<port> to the loopback port once the sidecar confirms that
// the server of `key` runs there, and starts the watch of the sidecar's servers; "local" closes
// it. A port that is no running preview server's, or a forwarder that cannot bind, fails the
// command and leaves the entry local.
asio::awaitable<CommandResult> servers_set_exposure(ipc::IpcClient client, Previews previews,
                                                    std::string key, std::uint16_t upstream_port,
                                                    ExposureMode mode);

// Takes a snapshot of the running servers and closes the forwarders it no longer names, their
// entries local again. False when the snapshot was older than the one held.
bool apply_live(const Previews& previews, const ipc::json& snapshot);

// Follows the sidecar's "servers.watch" for as long as the program runs: every change of a
// server's state closes the forwarders of servers that stopped running; a sidecar that is
// gone takes every forwarder with it.
asio::awaitable<void> watch_live_servers(ipc::IpcClient client, Previews previews);

// Relays "servers.log_tail" as "log-tail-<generationId>" events and answers null at its end.
asio::awaitable<CommandResult> servers_log_tail(commands::Emit emit, ipc::IpcClient client,
                                                std::string generation_id,
                                                std::optional<std::uint32_t> tail_lines);

// The path between double quotes, with escapes for quotes, backslashes and control characters.
std::string to_str(std::string_view path);

// The loopback URL of `path` on `port`, refusing any path that could leave 127.0.0.1:<port>.
Expected<std::string, std::string> build_upstream_url(std::uint16_t port, std::string_view path);

struct ProxyReply {
  long status = 0;
  json headers = json::object();
  std::string body;
};

// One HTTP exchange with no time-out, no redirects and no proxy. Blocks the calling thread.
Expected<ProxyReply, std::string> do_proxy_request(const std::string& url,
                                                   const std::string& method,
                                                   const std::optional<Headers>& headers,
                                                   const std::optional<std::string>& body);

// {"status", "headers", "body"} from the preview server registered under `generation_id`,
// when its port is a live preview server's.
asio::awaitable<CommandResult> servers_proxy_request(Previews previews, std::string generation_id,
                                                     std::string method, std::string path,
                                                     std::optional<Headers> headers,
                                                     std::optional<std::string> body);

}  // namespace servers
