/*
 * Runs the application object behind the window: it checks each message from the page, dispatches
 * it to a command, and carries events, menu changes and resources between threads. A message
 * passes the page key first, then goes to the program's handler or, with the plugin prefix,
 * through the allow-list to the core commands and the plugins. Builder::build assembles the App,
 * and a Backend may be attached later or not at all. Each kind of shared state has its own mutex,
 * and callbacks and backend calls run after the locks are released, so they can call back into
 * App.
 */
#include "framework/app.hpp"

#include <asio/thread_pool.hpp>
#include <cstdlib>
#include <random>

#include "framework/command_args.hpp"

namespace framework {

namespace {

constexpr std::string_view kFrameworkVersion = "1.0.0";
constexpr std::string_view kPluginPrefix = "plugin:";

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of a guessed key was right. Only a wrong length returns early.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Eight 32-bit draws give 64 hex characters. Each draw is written lowest byte first: 0x12345678
// becomes "78563412".
std::string random_key() {
  std::random_device rd;
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t v = rd();
    for (int j = 0; j < 4; ++j) {
      out += hex[(v >> 4) & 0xf];
      out += hex[v & 0xf];
      v >>= 8;
    }
  }
  return out;
}

// Event names are letters, digits and "-", "/", ":", "_": the page's listeners are keyed by
// them, and nothing else in a name can be told apart reliably there.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Expected<std::monostate, std::string> Plugin::init(App&, const json&) { return std::monostate{}; }
bool Plugin::invoke(std::string_view, Invoke&) { return false; }
void Plugin::ready(App&) {}

// Command tasks are coroutines that wait on the sidecar or on timers and never block (blocking
// exchanges run on threads of their own). One worker serves them fastest: each further worker
// adds cross-thread wake-ups to every call (measured with 32 calls in flight through the real
// sidecar: ~17k calls/s with one, ~14k with two, ~6k with one per hardware thread).
constexpr unsigned kCommandTaskThreads = 1;

// Defined here so that the header needs only a forward declaration and no thread pool include; the
// App destructor must therefore stay in this file too.
struct App::Tasks {
  asio::thread_pool pool{kCommandTaskThreads};
};

App::App(AppContext ctx) : ctx_(std::move(ctx)) {}

App::~App() {
  // The last reference can go with a command task's frame, on the pool's own worker: a pool
  // cannot join itself, so it is stopped and left to end with its thread.
  if (tasks_ && tasks_->pool.get_executor().running_in_this_thread()) {
    // Releasing the pointer keeps the pool's memory for the worker that is still running in it. On
    // any other thread the unique_ptr destroys the pool, which joins its worker; tasks_ is
    // declared last in App, so this happens while the other members still exist.
    tasks_->pool.stop();
    static_cast<void>(tasks_.release());
  }
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mutex_);
  // emplace leaves an existing entry alone, so a second value of the same type is dropped and the
  // result is false.
  return state_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
  std::lock_guard lock(state_mutex_);
  auto it = state_.find(type);
  return it == state_.end() ? nullptr : it->second;
}

Expected<std::monostate, std::string> App::emit(std::string_view event, const json& payload) const {
  if (!valid_event_name(event)) {
    return unexpected("invalid event name \"" + std::string(event) +
                      "\": only letters, digits and the characters -, /, : and _ are allowed");
  }
  std::string text;
  try {
    // dump throws on strings that are not valid UTF-8. Serialising before any handler runs means a
    // bad payload reaches nobody.
    text = payload.dump();
  } catch (const std::exception& e) {
    return unexpected(std::string("cannot serialise the event payload: ") + e.what());
  }
  std::vector<EventHandler> handlers;
  std::shared_ptr<Backend> backend;
  {
    std::lock_guard lock(events_mutex_);
    for (const auto& [id, l] : listeners_) {
      if (l.first == event) handlers.push_back(l.second);
    }
    backend = backend_;
  }
  // These are copies taken under the lock, so a handler may call listen, unlisten or emit without
  // deadlock. A handler removed after the copy was made can still run once more.
  for (const auto& h : handlers) h(text);
  // Every event goes to the page, which hands it to its listeners of the name: one registered
  // right after a reply still hears the events that follow that reply.
  if (backend) backend->emit_to_page(std::string(event), text);
  return std::monostate{};
}

std::uint64_t App::listen(std::string event, EventHandler handler) const {
  std::lock_guard lock(events_mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void App::unlisten(std::uint64_t id) const {
  std::lock_guard lock(events_mutex_);
  listeners_.erase(id);
}

void App::exit(int code) const {
  std::shared_ptr<Backend> backend;
  {
    std::lock_guard lock(events_mutex_);
    backend = backend_;
  }
  if (backend) {
    backend->request_exit(code);
  } else {
    // _Exit skips destructors, atexit functions and stdio flushing, so buffered output has to be
    // written out first.
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

Expected<std::filesystem::path, std::string> App::resource_dir() const {
  namespace fs = std::filesystem;
  fs::path dir;
  // A variable that is set but empty counts as unset. Without it, an executable at /opt/x/app
  // gives /opt/x/resources.
  if (const char* env = std::getenv("VELQUOR_RESOURCE_DIR"); env && *env) {
    dir = env;
  } else {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return unexpected("cannot find the executable: " + ec.message());
    dir = exe.parent_path() / "resources";
  }
  std::error_code ec;
  // The overload with an error code returns false instead of throwing, so a folder that cannot be
  // examined is also reported as missing.
  if (!fs::is_directory(dir, ec)) {
    return unexpected("resource directory " + dir.string() + " does not exist");
  }
  return dir;
}

Expected<Menu, std::string> App::default_menu() const {
  return Menu::default_menu(ctx_.product_name);
}

Expected<std::monostate, std::string> App::set_menu(Menu menu) const {
  auto shared = std::make_shared<const Menu>(std::move(menu));
  std::shared_ptr<Backend> backend;
  {
    std::lock_guard lock(menu_mutex_);
    // The menu is stored before the backend is read, while attach_backend stores the backend
    // before it reads the menu. When both run at once, at least one of them sees the other's value
    // and installs the menu; swapping either order could lose it.
    menu_ = shared;
  }
  {
    std::lock_guard lock(events_mutex_);
    backend = backend_;
  }
  if (backend) backend->install_menu(*shared);
  return std::monostate{};
}

std::shared_ptr<const Menu> App::menu() const {
  std::lock_guard lock(menu_mutex_);
  return menu_;
}

void App::on_menu_event(MenuHandler handler) const {
  std::lock_guard lock(menu_mutex_);
  menu_handler_ = std::move(handler);
}

void App::menu_activated(const std::string& id) const {
  MenuHandler handler;
  {
    std::lock_guard lock(menu_mutex_);
    handler = menu_handler_;
  }
  if (handler) handler(*this, MenuEvent{id});
}

asio::any_io_executor App::task_executor() const {
  // call_once lets several threads ask at the same moment and still share one pool. A program that
  // never asks starts no worker thread.
  std::call_once(tasks_once_, [this] { tasks_ = std::make_unique<Tasks>(); });
  return tasks_->pool.get_executor();
}

std::uint64_t App::add_resource_erased(std::type_index type, std::shared_ptr<void> resource) const {
  std::lock_guard lock(resources_mutex_);
  const std::uint64_t rid = next_resource_++;
  resources_.emplace(rid, std::make_pair(type, std::move(resource)));
  return rid;
}

std::shared_ptr<void> App::resource_erased(std::type_index type, std::uint64_t rid) const {
  std::lock_guard lock(resources_mutex_);
  auto it = resources_.find(rid);
  // A number registered under another type gives null as well, which is what makes the static cast
  // in App::resource valid.
  return it == resources_.end() || it->second.first != type ? nullptr : it->second.second;
}

void App::close_resource(std::uint64_t rid) const {
  // Declared before the lock so that it is destroyed after the unlock: the resource's destructor
  // may then use the resource functions without deadlock.
  std::shared_ptr<void> dropped;
  std::lock_guard lock(resources_mutex_);
  if (auto it = resources_.find(rid); it != resources_.end()) {
    dropped = std::move(it->second.second);
    resources_.erase(it);
  }
}

// The order of adding is the order in which handle_message tries plugins. The list has no mutex,
// so fill it before messages arrive.
void App::add_plugin(std::shared_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

void App::set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }

void App::attach_backend(std::shared_ptr<Backend> backend) {
  std::shared_ptr<const Menu> menu;
  {
    std::lock_guard lock(events_mutex_);
    backend_ = std::move(backend);
  }
  {
    std::lock_guard lock(menu_mutex_);
    menu = menu_;
  }
  if (menu && backend_) backend_->install_menu(*menu);
}

std::string App::new_page() {
  std::lock_guard lock(events_mutex_);
  page_key_ = random_key();
  return page_key_;
}

void App::handle_message(std::string_view message, std::shared_ptr<ReplySink> sink) {
  // With exceptions turned off, malformed text yields a discarded value, which the next check
  // turns into a rejection.
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    Reply(std::move(sink), "").reject(json("invalid message of the invoke bridge"));
    return;
  }
  Invoke inv;
  inv.name = msg["cmd"].get<std::string>();
  inv.reply = Reply(std::move(sink), inv.name);
  // Needs the App to be owned by a shared_ptr. The invocation holds a reference, so a command
  // still in progress keeps the App alive, and its last reference may go on the worker thread.
  inv.app = shared_from_this();
  if (auto a = msg.find("args"); a != msg.end()) inv.args = std::move(*a);

  bool key_ok = false;
  {
    std::lock_guard lock(events_mutex_);
    auto k = msg.find("key");
    // The test for an empty page key comes first: until new_page has run, every message is
    // refused, even one that sends an empty key.
    key_ok = !page_key_.empty() && k != msg.end() && k->is_string() &&
             same_key(k->get_ref<const std::string&>(), page_key_);
  }
  if (!key_ok) {
    inv.reply.reject(json(acl_refusal(inv.name)));
    return;
  }

  const std::string_view name = inv.name;
  if (name.substr(0, kPluginPrefix.size()) != kPluginPrefix) {
    if (!invoke_handler_ || !invoke_handler_(inv)) {
      if (inv.reply) inv.reply.reject(json(command_not_found(inv.name)));
    }
    return;
  }
  // The matching entries stay in the invocation, so the plugin that handles it can read their
  // scopes.
  inv.acl = ctx_.authority.resolve(name, "main", "main", true);
  if (inv.acl.empty()) {
    inv.reply.reject(json(acl_refusal(inv.name)));
    return;
  }
  // For "plugin:event|listen" the area is "event" and the command "listen"; without a bar the
  // command is empty. Both are views into inv.name, which must stay unchanged while they are in
  // use.
  const std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  const std::string_view area = bar == std::string_view::npos ? rest : rest.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  // Core commands come first, so a plugin named like a core area sees only the commands that
  // core_command declines. Plugins sharing a name are tried in turn until one returns true.
  bool handled = core_command(area, command, inv);
  for (std::size_t i = 0; !handled && i < plugins_.size(); ++i) {
    if (plugins_[i]->name() == area) handled = plugins_[i]->invoke(command, inv);
  }
  if (!handled && inv.reply) inv.reply.reject(json(command_not_found(inv.name)));
}

// True means the invocation has been answered, be it with an error; false leaves it unanswered for
// the plugins.
bool App::core_command(std::string_view area, std::string_view command, Invoke& inv) {
  if (area == "app") {
    if (command == "name") {
      inv.reply.resolve(ctx_.package.name);
    } else if (command == "version") {
      inv.reply.resolve(ctx_.package.version.text());
    } else if (command == "identifier") {
      inv.reply.resolve(ctx_.identifier);
    } else if (command == "framework_version") {
      inv.reply.resolve(kFrameworkVersion);
    } else if (command == "bundle_type") {
      inv.reply.resolve(nullptr);
    } else if (command == "register_listener" || command == "remove_listener") {
      inv.reply.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }
  if (area == "event") {
    if (command == "listen") {
      auto event = args::text(inv, "event");
      // The comma expression sends the rejection and then returns true, so no plugin is tried
      // after a bad argument.
      if (!event) return inv.reply.reject(json(event.error())), true;
      auto id = args::u64(inv, "handler");
      if (!id) return inv.reply.reject(json(id.error())), true;
      // The page keeps its own listeners, so its handler number is simply handed back as the event
      // id and listeners_ is not touched.
      inv.reply.resolve(*id);
    } else if (command == "unlisten") {
      auto event = args::text(inv, "event");
      if (!event) return inv.reply.reject(json(event.error())), true;
      auto id = args::u64(inv, "eventId");
      if (!id) return inv.reply.reject(json(id.error())), true;
      inv.reply.resolve(nullptr);
    } else if (command == "emit" || command == "emit_to") {
      auto event = args::text(inv, "event");
      if (!event) return inv.reply.reject(json(event.error())), true;
      auto payload = args::opt_value(inv, "payload");
      if (!payload) return inv.reply.reject(json(payload.error())), true;
      // A missing payload is sent as JSON null.
      auto sent = emit(*event, payload->value_or(nullptr));
      if (sent) {
        inv.reply.resolve(nullptr);
      } else {
        inv.reply.reject(json(sent.error()));
      }
    } else {
      return false;
    }
    return true;
  }
  if (area == "resources" && command == "close") {
    auto rid = args::u64(inv, "rid");
    if (!rid) return inv.reply.reject(json(rid.error())), true;
    // An unknown or already closed number is ignored, so closing twice still resolves.
    close_resource(*rid);
    inv.reply.resolve(nullptr);
    return true;
  }
  return false;
}

Builder& Builder::plugin(std::shared_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::setup(SetupFn fn) {
  setup_ = std::move(fn);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler fn) {
  invoke_ = std::move(fn);
  return *this;
}

Expected<AppHandle, std::string> Builder::build(AppContext ctx) {
  auto app = std::make_shared<App>(std::move(ctx));
  for (auto& p : plugins_) {
    // Added before init, so a plugin can find itself and the earlier plugins through App::plugin,
    // but not the later ones.
    app->add_plugin(p);
    const json& all = app->context().plugins;
    const json settings = all.contains(p->name()) ? all[p->name()] : json();
    auto ok = p->init(*app, settings);
    if (!ok) return unexpected("plugin " + p->name() + ": " + ok.error());
  }
  // Runs after every init, so plugins cannot find the builder's state there. As the first value of
  // a type stays, one that a plugin managed during init wins over the builder's.
  for (auto& s : state_) s(*app);
  app->set_invoke_handler(invoke_);
  return app;
}

}  // namespace framework
