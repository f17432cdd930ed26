/*
 * Wires the application together at start-up: links first, then the sidecar and the shared state,
 * then the menu. setup_app needs a RuntimeContext alive on the calling thread, since it takes from
 * there the executor that the sidecar is spawned on. The first step that fails ends the setup and
 * hands its error to the caller. Menu events later reach handle_menu_event, which opens the terms
 * page through a replaceable opener.
 */
#include "app/app.hpp"

#include "build_settings.hpp"
#include "commands/exposure.hpp"
#include "commands/lan_forwarder.hpp"
#include "commands/live_servers.hpp"
#include "commands/preview_ports.hpp"
#include "commands/stream_registry.hpp"
#include "core/log.hpp"
#include "framework/plugins.hpp"
#include "links/deep_link_state.hpp"
#include "links/url_opening.hpp"
#include "sidecar/sidecar.hpp"

namespace {

// One value per thread: a context entered on one thread is not seen by another.
thread_local std::optional<asio::any_io_executor> t_runtime;
BrowserOpener g_opener = &open_url_in_browser;

}  // namespace

// Keeps the executor that was current before, so contexts nest: with A entered and then B,
// current() gives B, and A again once B's context ends. They must therefore end in reverse order,
// on the thread that made them.
RuntimeContext::RuntimeContext(asio::any_io_executor ex) : previous_(t_runtime) {
  t_runtime = std::move(ex);
}

RuntimeContext::~RuntimeContext() { t_runtime = previous_; }

std::optional<asio::any_io_executor> RuntimeContext::current() { return t_runtime; }

// A null opener brings back the default, so g_opener can be called without a check.
void set_browser_opener(BrowserOpener opener) { g_opener = opener ? opener : &open_url_in_browser; }

Expected<std::monostate, std::string> setup_app(framework::App& app) {
  // First, so that links are heard even when a later step fails.
  std::weak_ptr<framework::App> weak = app.weak_from_this();
  if (auto* deep_links = app.plugin<framework::DeepLinkPlugin>()) {
    // The callback holds the app weakly, so registering it does not keep the app alive; a link
    // that arrives after the app is gone is dropped.
    deep_links->on_open_url(app, [weak](const std::string& payload) {
      auto handle = weak.lock();
      if (!handle) return;
      DeepLinkHost host{[handle](std::string_view event, const nlohmann::json& body) {
                          return handle->emit(event, body);
                        },
                        [handle] { return handle->state<PendingConfirmRun>(); }};
      handle_deep_link_urls(payload, host);
    });
  }

  auto resource_dir = app.resource_dir();
  if (!resource_dir) return unexpected(std::move(resource_dir.error()));
  LOG_INFO(logging::kApp, "sidecar resource_dir = " << resource_dir->string());
  const sidecar::SidecarConfig config = sidecar::resolve_paths(*resource_dir);
  LOG_INFO(logging::kApp, "sidecar python=" << config.python.string()
                                            << " pythonpath=" << config.pythonpath.string());

  auto runtime = RuntimeContext::current();
  if (!runtime) return unexpected(std::string("no task runtime is entered on this thread"));
  auto supervisor = std::make_shared<sidecar::Supervisor>(sidecar::spawn(config, *runtime));
  app.manage(std::make_shared<ipc::IpcClient>(supervisor->client));
  app.manage(std::make_shared<ipc::ProxyInfo>(supervisor->proxy));
  app.manage(supervisor);
  app.manage(std::make_shared<ExposureRegistry>());
  app.manage(std::make_shared<PreviewPorts>());
  app.manage(std::make_shared<LanForwarders>());
  app.manage(std::make_shared<LiveServers>());
  app.manage(std::make_shared<StreamRegistry>());

  auto menu = app.default_menu();
  if (!menu) return unexpected(std::move(menu.error()));
  // A menu without a Help submenu costs only the terms item and a warning, while failing to build
  // or append that item ends the setup.
  auto help = menu->get(framework::kHelpSubmenuId);
  if (help && help->kind == framework::MenuItem::Kind::Submenu) {
    auto item = framework::MenuItem::item(std::string(kTermsMenuId), "Terms && Conditions", true);
    if (!item) return unexpected(std::move(item.error()));
    auto appended = help->append(std::move(*item));
    if (!appended) return unexpected(std::move(appended.error()));
  } else {
    LOG_WARN(logging::kApp, "default Help submenu missing \u2014 Terms menu item not registered");
  }
  auto installed = app.set_menu(std::move(*menu));
  if (!installed) return unexpected(std::move(installed.error()));
  app.on_menu_event(handle_menu_event);
  return std::monostate{};
}

void handle_menu_event(const framework::App&, const framework::MenuEvent& event) {
  if (event.id != kTermsMenuId) return;
  auto opened = g_opener(build_settings::kTermsPageUrl);
  if (!opened) {
    LOG_WARN(logging::kApp, "failed to open terms URL (" << build_settings::kTermsPageUrl
                                                         << "): " << opened.error());
  }
}
