// The application as the framework runs it: managed state, events, menu, exit, the resource
// directory, the task runtime for command handlers, and the invoke bridge's checks. The window
// layer attaches itself as the Backend; everything here works without a window too.
#pragma once

#include <asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/context.hpp"
#include "framework/invoke.hpp"
#include "framework/menu.hpp"

namespace framework {

class App;

// What the window layer provides. Every function may be called from any thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // Delivers an event to the page's listeners (JSON text of the payload).
  virtual void emit_to_page(const std::string& event, const std::string& payload) = 0;
  virtual void request_exit(int code) = 0;
  virtual void install_menu(const Menu& menu) = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once while the application is built, with the plugin's settings (null when none).
  virtual Expected<std::monostate, std::string> init(App& app, const json& settings);
  // Handles "plugin:<name>|<command>" once the access check has passed; false when the plugin
  // has no such command (the invocation is then left untouched).
  virtual bool invoke(std::string_view command, Invoke& inv);
  // Called on the main thread after the setup step has returned.
  virtual void ready(App& app);
};

using SetupFn = std::function<Expected<std::monostate, std::string>(App&)>;
// Returns false, leaving the invocation untouched, for a name it does not handle.
using InvokeHandler = std::function<bool(Invoke&)>;
using MenuHandler = std::function<void(const App&, const MenuEvent&)>;
using EventHandler = std::function<void(const std::string& payload)>;

class App : public std::enable_shared_from_this<App> {
 public:
  explicit App(AppContext ctx);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return ctx_; }

  // Managed state: one value per type; a second registration keeps the first value.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_erased(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(std::type_index(typeid(T))));
  }

  // Events go to the program's own listeners of the name and to the page's.
  Expected<std::monostate, std::string> emit(std::string_view event, const json& payload) const;
  std::uint64_t listen(std::string event, EventHandler handler) const;
  void unlisten(std::uint64_t id) const;

  // Ends the event loop; the process exits with `code`.
  void exit(int code) const;

  // <executable dir>/resources, or the folder named by VELQUOR_RESOURCE_DIR.
  Expected<std::filesystem::path, std::string> resource_dir() const;

  Expected<Menu, std::string> default_menu() const;
  Expected<std::monostate, std::string> set_menu(Menu menu) const;
  void on_menu_event(MenuHandler handler) const;

  // The multi-threaded runtime of command tasks, created when first asked for.
  asio::any_io_executor task_executor() const;

  template <class P>
  P* plugin() const {
    for (const auto& p : plugins_) {
      if (auto* found = dynamic_cast<P*>(p.get())) return found;
    }
    return nullptr;
  }

  // Handles that the page holds by number (a pending HTTP request, for example); closing one
  // drops the framework's reference.
  template <class T>
  std::uint64_t add_resource(std::shared_ptr<T> resource) const {
    return add_resource_erased(std::type_index(typeid(T)), std::move(resource));
  }
  // Null when the number names no resource of that type.
  template <class T>
  std::shared_ptr<T> resource(std::uint64_t rid) const {
    return std::static_pointer_cast<T>(resource_erased(std::type_index(typeid(T)), rid));
  }
  void close_resource(std::uint64_t rid) const;

  // --- for the framework's own layers ---
  void add_plugin(std::shared_ptr<Plugin> plugin);
  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }
  void set_invoke_handler(InvokeHandler handler);
  void attach_backend(std::shared_ptr<Backend> backend);
  // A new document in the window: gives the key of its bridge (the previous one stops working).
  std::string new_page();
  // One message of the page's bridge (JSON text {cmd, args, key}).
  void handle_message(std::string_view message, std::shared_ptr<ReplySink> sink);
  void menu_activated(const std::string& id) const;
  std::shared_ptr<const Menu> menu() const;

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::uint64_t add_resource_erased(std::type_index type, std::shared_ptr<void> resource) const;
  std::shared_ptr<void> resource_erased(std::type_index type, std::uint64_t rid) const;
  bool core_command(std::string_view area, std::string_view command, Invoke& inv);

  AppContext ctx_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;

  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;

  mutable std::mutex events_mutex_;
  mutable std::uint64_t next_listener_ = 1;
  mutable std::map<std::uint64_t, std::pair<std::string, EventHandler>> listeners_;
  std::string page_key_;

  mutable std::mutex menu_mutex_;
  mutable std::shared_ptr<const Menu> menu_;
  mutable MenuHandler menu_handler_;

  std::shared_ptr<Backend> backend_;

  mutable std::mutex resources_mutex_;
  mutable std::uint64_t next_resource_ = 1;
  mutable std::map<std::uint64_t, std::pair<std::type_index, std::shared_ptr<void>>> resources_;

  struct Tasks;
  mutable std::once_flag tasks_once_;
  mutable std::unique_ptr<Tasks> tasks_;
};

using AppHandle = std::shared_ptr<App>;

class Builder {
 public:
  Builder& plugin(std::shared_ptr<Plugin> p);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_.push_back([v = std::move(value)](App& app) { app.manage<T>(v); });
    return *this;
  }
  Builder& setup(SetupFn fn);
  Builder& invoke_handler(InvokeHandler fn);

  // The application without its window: plugins initialised in order, state registered.
  Expected<AppHandle, std::string> build(AppContext ctx);
  const SetupFn& setup_fn() const { return setup_; }

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
  std::vector<std::function<void(App&)>> state_;
  SetupFn setup_;
  InvokeHandler invoke_;
};

// Runs the application with its window and event loop on the calling (main) thread. Does not
// return while the application runs; gives the exit status when it cannot start.
int run(Builder builder, AppContext ctx);

}  // namespace framework
