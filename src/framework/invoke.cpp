/*
 * Settles each call at most once by using sink_ as the mark of an open reply: resolve and reject
 * move it out before sending, so later calls and the destructor find nothing left to do.
 */
#include "framework/invoke.hpp"

#include "core/log.hpp"

namespace framework {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The overwritten reply may still be open, so its own promise is settled first, while command_
    // still holds the old name.
    if (sink_) reject(json("command " + command_ + " was replaced before it replied"));
    sink_ = std::move(other.sink_);
    command_ = std::move(other.command_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject(json("command " + command_ + " ended without a reply"));
}

void Reply::resolve(const json& value) {
  if (!sink_) return;
  std::string text;
  try {
    // dump throws on invalid UTF-8, so it runs while sink_ is still held and the handler can
    // reject.
    text = value.dump();
  } catch (const std::exception& e) {
    reject(json(std::string("cannot serialise the result: ") + e.what()));
    return;
  }
  auto sink = std::move(sink_);
  LOG_DEBUG(logging::kApp, "command " << logging::quoted(command_) << " answered");
  sink->send(true, std::move(text));
}

void Reply::reject(const json& value) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  LOG_DEBUG(logging::kApp, "command " << logging::quoted(command_) << " rejected");
  // Invalid UTF-8 is replaced here, since a throw would lose the sink already taken.
  sink->send(false, value.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Reply::send(const Expected<json, std::string>& outcome) {
  if (outcome) {
    resolve(outcome.value());
  } else {
    reject(json(outcome.error()));
  }
}

std::string command_not_found(std::string_view command) {
  return "unknown command " + std::string(command);
}

std::string state_missing(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ": state `" + std::string(key) + "` is not registered";
}

}  // namespace framework
