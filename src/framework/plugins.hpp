// The framework's plugins, registered by the program in its own order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/http_fetch.hpp"

namespace framework {

// URLs of the configured schemes: those on the program's command line and those that a second
// launch hands over. Each delivery is the event "deep-link://new-url" with a JSON array of URL
// texts. The first launch holds a lock and a Unix socket under $XDG_RUNTIME_DIR; a later launch
// sends its URLs there and exits with status 0.
class DeepLinkPlugin : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }
  Expected<std::monostate, std::string> init(App& app, const json& settings) override;
  void ready(App& app) override;

  // Registers the listener of "deep-link://new-url"; the URLs of the program's own command line
  // are delivered to it once the setup step has returned.
  void on_open_url(App& app, EventHandler handler);

  // The URLs of the schemes among `argv`, in order.
  static std::vector<std::string> scheme_urls(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes);

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> startup_urls_;
  bool listening_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

// Message, open and save dialogs (GTK), for the window "main".
//   message {message, title?, kind?: "info"|"warning"|"error", buttons?: "Ok"|"OkCancel"|"YesNo"}
//     -> true when the user chose Ok or Yes
//   open {title?, multiple?, directory?, defaultPath?, filters?: [{name, extensions: [..]}]}
//     -> a path, a list of paths (multiple) or null
//   save {title?, defaultPath?, filters?} -> a path or null
std::shared_ptr<Plugin> dialog_plugin();

// Holds its endpoints and verification key and offers no commands: the program never checks
// for updates.
std::shared_ptr<Plugin> updater_plugin();

std::shared_ptr<Plugin> deep_link_plugin();

// The program's command line, as the kernel reports it.
std::vector<std::string> process_arguments();

}  // namespace framework
