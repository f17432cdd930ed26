#include "links/deep_link_state.hpp"

#include "core/log.hpp"

using deep_link::ConfirmRunPayload;
using deep_link::DeepLinkAction;
using deep_link::DeepLinkError;

void PendingConfirmRun::replace(ConfirmRunPayload payload) {
  std::lock_guard lock(mutex_);
  slot_ = std::move(payload);
}

std::optional<ConfirmRunPayload> PendingConfirmRun::take() {
  std::lock_guard lock(mutex_);
  std::optional<ConfirmRunPayload> taken = std::move(slot_);
  // A moved-from optional still holds a value, so without the reset a second take would hand out a
  // hollow payload instead of nothing.
  slot_.reset();
  return taken;
}

void PendingConfirmRun::refuse(DeepLinkError::RefusedDownload refusal) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(refusal);
}

std::optional<DeepLinkError::RefusedDownload> PendingConfirmRun::take_refusal() {
  std::lock_guard lock(mutex_);
  std::optional<DeepLinkError::RefusedDownload> taken = std::move(refusal_);
  refusal_.reset();
  return taken;
}

namespace deep_link_state {

void store(PendingConfirmRun& state, ConfirmRunPayload payload) {
  state.replace(std::move(payload));
}

std::optional<ConfirmRunPayload> deep_link_consume_pending(PendingConfirmRun& state) {
  return state.take();
}

}  // namespace deep_link_state

namespace {

// Links carry sign-in codes and download URLs in their queries, and could carry credentials
// or paths; records show only the scheme and the host.
std::string shown_form(const url::Url& u) {
  std::string out = u.scheme() + ":";
  if (const auto host = u.host()) out.append("//").append(*host);
  return out;
}

// For a text that did not parse: its scheme when it starts with one, else nothing.
std::string shown_form(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  for (char c : text.substr(0, colon)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    // One character outside the scheme alphabet withholds the whole text: "velquor:x" gives
    // "velquor:", while "my link:x" gives an empty string.
    if (!ok) return "";
  }
  return std::string(text.substr(0, colon + 1));
}

void log_rejected(std::string_view shown, const std::string& why) {
  LOG_WARN(logging::kApp, "deep_link rejected (" << shown << "): " << why);
}

void deliver(DeepLinkAction::AuthCallback& action, const std::string& shown,
             const DeepLinkHost& host) {
  LOG_INFO(logging::kApp, "deep_link dispatched (auth-callback): " << shown);
  const auto sent = host.emit(kAuthCallbackEvent,
                              deep_link::to_json(deep_link::AuthCallbackPayload{action.code}));
  if (!sent) LOG_WARN(logging::kApp, "deep_link auth emit failed: " << sent.error());
}

void deliver(DeepLinkAction::ConfirmRun& action, const std::string& shown,
             const DeepLinkHost& host) {
  LOG_INFO(logging::kApp, "deep_link dispatched (confirm-run): "
                              << shown << " generation_id=" << action.payload.generation_id
                              << " api_type=" << action.payload.api_type);
  // Parked before the event goes out, so a listener that takes it in answer finds it.
  if (auto state = host.pending ? host.pending() : nullptr) {
    // The payload is moved away here, so its fields have to be logged before this line.
    deep_link_state::store(*state, std::move(action.payload));
  } else {
    LOG_WARN(logging::kApp, "deep_link buffer state not registered");
  }
  const auto sent = host.emit(kConfirmRunEvent, nullptr);
  if (!sent) LOG_WARN(logging::kApp, "deep_link emit failed: " << sent.error());
}

void handle_one(const nlohmann::json& element, const DeepLinkHost& host) {
  if (!element.is_string()) {
    log_rejected("", "not a URL text");
    return;
  }
  const auto& text = element.get_ref<const std::string&>();
  const auto parsed = url::Url::parse(text);
  if (!parsed) {
    log_rejected(shown_form(text), DeepLinkError{DeepLinkError::Parse{parsed.error()}}.display());
    return;
  }
  const std::string shown = shown_form(parsed.value());
  auto link = deep_link::parse_deep_link(parsed.value().href());
  if (!link) {
    log_rejected(shown, link.error().display());
    return;
  }
  auto action = deep_link::dispatch(std::move(link.value()));
  if (!action) {
    log_rejected(shown, action.error().display());
    // A refused download would otherwise look like a lost link: the user is told why. Parked
    // first, so a link that started the program is told once the page is up.
    if (auto* refused = std::get_if<DeepLinkError::RefusedDownload>(&action.error().kind)) {
      if (auto state = host.pending ? host.pending() : nullptr) state->refuse(std::move(*refused));
      const auto sent = host.emit(kRunRefusedEvent, nullptr);
      if (!sent) LOG_WARN(logging::kApp, "deep_link emit failed: " << sent.error());
    }
    return;
  }
  std::visit([&](auto& a) { deliver(a, shown, host); }, action.value().kind);
}

}  // namespace

void handle_deep_link_urls(std::string_view payload, const DeepLinkHost& host) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an array and
  // leaves silently through the next line.
  const auto urls = nlohmann::json::parse(payload, nullptr, false);
  if (!urls.is_array()) return;
  for (const auto& element : urls) handle_one(element, host);
}

CommandResult deep_link_consume_refusal(PendingConfirmRun& buffer) {
  const auto taken = buffer.take_refusal();
  if (!taken) return nlohmann::json(nullptr);
  return deep_link::to_json(*taken);
}

CommandResult deep_link_consume_pending(PendingConfirmRun& buffer) {
  const auto taken = deep_link_state::deep_link_consume_pending(buffer);
  // An empty slot is a normal answer, not an error; since taking empties the slot, a repeated call
  // gives null until another request is stored.
  if (!taken) return nlohmann::json(nullptr);
  return deep_link::to_json(*taken);
}
