// Delivery of deep links: the listener of the deep-link plugin's open-URL events, the slot that
// parks a "run" request until the web UI takes it, and the command that takes it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "links/deep_link.hpp"

// One parked run request at most, and one parked refusal of a run link; the last one stored
// wins. Application state.
class PendingConfirmRun {
 public:
  void replace(deep_link::ConfirmRunPayload payload);
  std::optional<deep_link::ConfirmRunPayload> take();
  void refuse(deep_link::DeepLinkError::RefusedDownload refusal);
  std::optional<deep_link::DeepLinkError::RefusedDownload> take_refusal();

 private:
  std::mutex mutex_;
  std::optional<deep_link::ConfirmRunPayload> slot_;
  std::optional<deep_link::DeepLinkError::RefusedDownload> refusal_;
};

namespace deep_link_state {

void store(PendingConfirmRun& state, deep_link::ConfirmRunPayload payload);
// Moves the parked request out; the slot is empty afterwards.
std::optional<deep_link::ConfirmRunPayload> deep_link_consume_pending(PendingConfirmRun& state);

}  // namespace deep_link_state

// What the listener needs of the application: emitting an event to the web UI (an error text
// when that fails) and looking up the parked-request state (null when it is not registered).
struct DeepLinkHost {
  std::function<Expected<std::monostate, std::string>(std::string_view event,
                                                      const nlohmann::json& payload)>
      emit;
  std::function<std::shared_ptr<PendingConfirmRun>()> pending;
};

inline constexpr std::string_view kOpenUrlEvent = "deep-link://new-url";
inline constexpr std::string_view kAuthCallbackEvent = "deep-link-auth-callback";
inline constexpr std::string_view kConfirmRunEvent = "deep-link-confirm-run";
// A run link was refused for its download address; the page takes it with
// deep_link_consume_refusal (no payload, like the confirm-run event).
inline constexpr std::string_view kRunRefusedEvent = "deep-link-run-refused";

// The listener of "deep-link://new-url": `payload` is the event's JSON text, an array of URL
// texts. Each URL is handled on its own; refusals are logged and dropped, and a run link refused
// for its download address is also told to the web UI. Never fails.
void handle_deep_link_urls(std::string_view payload, const DeepLinkHost& host);

// The command deep_link_consume_pending: the parked request as JSON, or null.
CommandResult deep_link_consume_pending(PendingConfirmRun& buffer);
// The command deep_link_consume_refusal: the parked refusal as {host, reason}, or null.
CommandResult deep_link_consume_refusal(PendingConfirmRun& buffer);
