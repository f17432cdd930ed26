#include "commands/servers.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <mutex>
#include <set>

#include "commands/forward.hpp"

namespace servers {

namespace {

// Absent optionals become explicit nulls, so all five keys are sent, unlike in stop_params.
json start_params(std::string table_name, std::string api_type, std::optional<json> db_config,
                  std::optional<std::string> generation_id,
                  std::optional<std::string> display_name) {
  json params = json::object();
  params["table_name"] = std::move(table_name);
  params["api_type"] = std::move(api_type);
  params["db_config"] = db_config ? std::move(*db_config) : json();
  params["generation_id"] = generation_id ? json(std::move(*generation_id)) : json();
  params["display_name"] = display_name ? json(std::move(*display_name)) : json();
  return params;
}

// An absent id is left out rather than sent as null.
json stop_params(std::optional<std::string> generation_id, std::optional<std::string> server_key) {
  json params = json::object();
  if (generation_id) params["generation_id"] = std::move(*generation_id);
  if (server_key) params["server_key"] = std::move(*server_key);
  return params;
}

// A port field that names a reachable server: a non-negative integer that fits 16 bits.
std::optional<std::uint16_t> port_of(const json& object) {
  auto port = object.find("port");
  if (port == object.end()) return std::nullopt;
  // The JSON library stores integers as signed or unsigned depending on how the value was made, so
  // both kinds are accepted. -1, 80.5 and "80" are refused.
  if (!port->is_number_unsigned() && !(port->is_number_integer() && port->get<std::int64_t>() >= 0))
    return std::nullopt;
  const std::uint64_t p = port->get<std::uint64_t>();
  // Checked at 64 bits before narrowing; 65616 would otherwise turn into port 80.
  if (p > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(p);
}

// The keys of closed forwarders are local-only again.
void make_local(const std::vector<std::string>& keys, ExposureRegistry& registry) {
  // Keys without an entry are skipped, so no entry is created here; the others are registered
  // again with the upstream port they had.
  for (const std::string& key : keys) {
    if (std::optional<ExposureEntry> entry = registry.get(key))
      registry.register_entry(key, entry->upstream_port, ExposureMode::Local);
  }
}

// The port is handled before the id: an answer without a string "generation_id" still makes its
// port live and closes old forwarders to it, but registers nothing.
void register_started(const json& answer, const Previews& previews) {
  if (!answer.is_object()) return;
  std::optional<std::uint16_t> port = port_of(answer);
  if (!port) return;
  previews.ports->started(*port);
  // Whatever was forwarded to this port before served another, earlier server.
  make_local(previews.lan->close_port(*port), *previews.registry);
  auto id = answer.find("generation_id");
  if (id == answer.end() || !id->is_string()) return;
  const std::string& key = id->get_ref<const std::string&>();
  // This generation may still be forwarded to a different, earlier port, which closing by the new
  // port does not cover.
  previews.lan->close(key);
  previews.registry->register_entry(key, *port, ExposureMode::Local);
}

void forget_stopped(const json& answer, const Previews& previews,
                    const std::optional<std::string>& generation_id,
                    const std::optional<std::string>& server_key) {
  if (answer.is_object()) {
    if (std::optional<std::uint16_t> port = port_of(answer)) previews.ports->stopped(*port);
  }
  for (const std::optional<std::string>& key : {generation_id, server_key}) {
    if (!key) continue;
    previews.lan->close(*key);
    if (std::optional<ExposureEntry> entry = previews.registry->get(*key))
      previews.ports->stopped(entry->upstream_port);
    // A server started again under this key starts local-only.
    make_local({*key}, *previews.registry);
  }
}

// Closes the forwarders whose server the live table does not show running on their port.
// The caller holds the table's exposure lock.
void close_dead_forwarders(const Previews& previews) {
  const LiveServers& live = *previews.live;
  make_local(previews.lan->close_unless([&live](std::string_view key, std::uint16_t port) {
    return live.running(key, port);
  }),
             *previews.registry);
}

std::string not_running_text(std::uint16_t port) {
  return "Port " + std::to_string(port) +
         " is not a running preview server's: only a running preview server can be exposed on "
         "the local network.";
}

// The ports of the listed servers that run or start.
std::set<std::uint16_t> running_ports(const json& listing) {
  std::set<std::uint16_t> out;
  auto servers = listing.is_object() ? listing.find("servers") : listing.end();
  if (!listing.is_object() || servers == listing.end() || !servers->is_array()) return out;
  for (const json& entry : *servers) {
    if (!entry.is_object()) continue;
    auto status = entry.find("status");
    const bool live = status != entry.end() && (*status == "running" || *status == "starting");
    if (!live) continue;
    if (std::optional<std::uint16_t> port = port_of(entry)) out.insert(*port);
  }
  return out;
}

json exposure_json(const ExposureEntry& entry) {
  return json{{"mode", exposure_mode_text(entry.mode)},
              {"public_port", entry.public_port},
              {"lan_ip", entry.lan_ip ? json(*entry.lan_ip) : json()}};
}

json tail_params(std::string generation_id, std::optional<std::uint32_t> tail_lines) {
  return json{{"generation_id", std::move(generation_id)},
              {"tail_lines", tail_lines.value_or(200)}};
}

// Only the error's code is shown, as one bracketed line: the code "gone" gives {"lines": ["[error:
// gone]"]}.
json tail_error_line(const ipc::IpcError& error) {
  return json{{"lines", json::array({"[error: " + error.code + "]"})}};
}

}  // namespace

asio::awaitable<CommandResult> servers_start(ipc::IpcClient client, Previews previews,
                                             std::string table_name, std::string api_type,
                                             std::optional<json> db_config,
                                             std::optional<std::string> generation_id,
                                             std::optional<std::string> display_name) {
  json params = start_params(std::move(table_name), std::move(api_type), std::move(db_config),
                             std::move(generation_id), std::move(display_name));
  std::string method = "servers.start";
  CommandResult answer =
      co_await commands::forward(std::move(client), std::move(method), std::move(params));
  // A failed start leaves the shared state as it was; the sidecar's answer is returned unchanged
  // either way.
  if (answer) register_started(answer.value(), previews);
  co_return answer;
}

asio::awaitable<CommandResult> servers_stop(ipc::IpcClient client, Previews previews,
                                            std::optional<std::string> generation_id,
                                            std::optional<std::string> server_key) {
  if (!generation_id && !server_key) co_return unexpected(std::string(kStopNeedsId));
  // The ids are copied here, not moved, because forget_stopped needs them once the answer is in.
  json params = stop_params(generation_id, server_key);
  std::string method = "servers.stop";
  CommandResult answer =
      co_await commands::forward(std::move(client), std::move(method), std::move(params));
  if (answer) forget_stopped(answer.value(), previews, generation_id, server_key);
  co_return answer;
}

// Edits the listing in place. Entries without a string "server_key" or without a registry entry
// keep the fields they came with, so a missing "exposure_mode" means unregistered, while a null
// "lan_ip" means registered without an address.
void add_exposure(json& listing, const ExposureRegistry& registry) {
  if (!listing.is_object()) return;
  auto servers = listing.find("servers");
  if (servers == listing.end() || !servers->is_array()) return;
  for (json& entry : *servers) {
    if (!entry.is_object()) continue;
    auto key = entry.find("server_key");
    if (key == entry.end() || !key->is_string()) continue;
    std::optional<ExposureEntry> exposure = registry.get(key->get_ref<const std::string&>());
    if (!exposure) continue;
    entry["exposure_mode"] = exposure_mode_text(exposure->mode);
    entry["public_port"] = exposure->public_port;
    entry["lan_ip"] = exposure->lan_ip ? json(*exposure->lan_ip) : json();
  }
}

asio::awaitable<CommandResult> servers_list(ipc::IpcClient client, Previews previews) {
  std::string method = "servers.list";
  json params = json::object();
  const std::uint64_t ports_mark = previews.ports->mark();
  CommandResult answer =
      co_await commands::forward(std::move(client), std::move(method), std::move(params));
  if (answer) {
    previews.ports->listed(running_ports(answer.value()), ports_mark);
    add_exposure(answer.value(), *previews.registry);
  }
  co_return answer;
}

bool apply_live(const Previews& previews, const json& snapshot) {
  std::lock_guard lock(previews.live->exposure());
  if (!previews.live->apply(snapshot)) return false;
  close_dead_forwarders(previews);
  return true;
}

asio::awaitable<CommandResult> servers_set_exposure(ipc::IpcClient client, Previews previews,
                                                    std::string key, std::uint16_t upstream_port,
                                                    ExposureMode mode) {
  ExposureRegistry& registry = *previews.registry;
  if (mode == ExposureMode::Local) {
    previews.lan->close(key);
    registry.register_entry(key, upstream_port, mode);
    co_return exposure_json(*registry.get(key));
  }
  std::string method = "servers.live";
  CommandResult snapshot = co_await commands::forward(client, std::move(method), json::object());
  if (!snapshot) co_return unexpected(std::move(snapshot.error()));
  std::optional<ExposureEntry> entry;
  {
    std::lock_guard lock(previews.live->exposure());
    if (previews.live->apply(snapshot.value())) close_dead_forwarders(previews);
    if (!previews.live->running(key, upstream_port)) {
      previews.lan->close(key);
      make_local({key}, registry);
      co_return unexpected(not_running_text(upstream_port));
    }
    registry.register_entry(key, upstream_port, mode);
    entry = registry.get(key);
    // Without a LAN address there is nothing to listen on; the answer's null address says so.
    if (entry->lan_ip) {
      LanForwarders::Gate gate = [live = previews.live, key, upstream_port] {
        return live->running(key, upstream_port);
      };
      Expected<std::monostate, std::string> opened =
          previews.lan->open(key, *entry->lan_ip, upstream_port, std::move(gate));
      if (!opened) {
        registry.register_entry(key, upstream_port, ExposureMode::Local);
        co_return unexpected(std::move(opened.error()));
      }
    }
  }
  if (previews.live->begin_watch()) {
    asio::co_spawn(co_await asio::this_coro::executor, watch_live_servers(client, previews),
                   asio::detached);
  }
  co_return exposure_json(*entry);
}

asio::awaitable<void> watch_live_servers(ipc::IpcClient client, Previews previews) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    std::string method = "servers.watch";
    Expected<ipc::Subscription, ipc::ClientError> opened =
        co_await client.subscribe(std::move(method), json::object());
    if (opened) {
      while (std::optional<ipc::Reply> item = co_await opened->next()) {
        const json* snapshot = std::get_if<json>(&*item);
        if (!snapshot) {
          co_await opened->sender.cancel();
          break;
        }
        apply_live(previews, *snapshot);
      }
    }
    // Without word from the sidecar no server counts as running.
    {
      std::lock_guard lock(previews.live->exposure());
      previews.live->clear();
      close_dead_forwarders(previews);
    }
    pause.expires_after(std::chrono::seconds(1));
    co_await pause.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<CommandResult> servers_log_tail(commands::Emit emit, ipc::IpcClient client,
                                                std::string generation_id,
                                                std::optional<std::uint32_t> tail_lines) {
  // Built before generation_id is moved into the params below.
  std::string event = "log-tail-" + generation_id;
  std::string method = "servers.log_tail";
  json params = tail_params(std::move(generation_id), tail_lines);
  Expected<ipc::Subscription, ipc::ClientError> opened =
      co_await client.subscribe(std::move(method), std::move(params));
  // A refused subscription fails the command itself. Once it is open, errors arrive as events
  // instead, and the command still answers null.
  if (!opened) co_return unexpected(to_err(std::move(opened.error())));
  std::function<json(const ipc::IpcError&)> render = &tail_error_line;
  // The final true ends the relay after the first error line.
  co_await commands::relay(std::move(opened.value()), std::move(emit), std::move(event),
                           std::move(render), true);
  co_return json();
}

}  // namespace servers

namespace commands {

// The rows are static, so the returned span stays valid after the call.
std::span<const Forward> servers_commands() {
  static const std::vector<Forward> rows = {
      {"servers_find_conflict", "servers.find_conflict", {value("inputs")}},
      {"servers_restart", "servers.restart", {text("generationId")}},
      {"servers_rename", "servers.rename", {text("generationId"), text("displayName")}},
      {"servers_active", "servers.active", {}},
  };
  return rows;
}

}  // namespace commands
