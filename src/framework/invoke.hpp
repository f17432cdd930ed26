// One call of the page's invoke bridge: the command name, its argument object and the reply
// handle that delivers exactly one outcome to the page's promise.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "framework/acl.hpp"

namespace framework {

using json = nlohmann::json;

// Where a reply goes; the window layer delivers it on the main thread. Callable from any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // `value` is compact JSON text: the result when ok, the rejection value otherwise.
  virtual void send(bool ok, std::string value) = 0;
};

class Reply {
 public:
  Reply() = default;
  Reply(std::shared_ptr<ReplySink> sink, std::string command)
      : sink_(std::move(sink)), command_(std::move(command)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  // A reply dropped unanswered rejects, so no promise waits for ever.
  ~Reply();

  void resolve(const json& value);
  void reject(const json& value);
  void send(const Expected<json, std::string>& outcome);
  explicit operator bool() const { return sink_ != nullptr; }

 private:
  std::shared_ptr<ReplySink> sink_;
  std::string command_;
};

class App;

struct Invoke {
  std::string name;
  json args = json::object();
  Reply reply;
  std::vector<AllowEntry> acl;  // what the access check matched; empty for program commands
  std::shared_ptr<const App> app;
};

// The bridge's own failure texts.
std::string command_not_found(std::string_view command);
std::string state_missing(std::string_view command, std::string_view key);

}  // namespace framework
