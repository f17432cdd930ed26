// Links of the velquor scheme: reading one link text, and turning it into an action or a
// refusal. Pure logic: no input or output, no state, no log.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/expected.hpp"
#include "links/url.hpp"

namespace deep_link {

inline constexpr std::string_view kScheme = "velquor";

using Params = std::map<std::string, std::string, std::less<>>;
using DbHint = std::map<std::string, std::string>;

struct DeepLink {
  std::string command;  // the URL's host
  Params params;        // decoded query pairs; a repeated name keeps its last value
};

struct DeepLinkError {
  struct NotOurScheme {
    std::string scheme;
  };
  struct MissingCommand {};
  struct Parse {
    url::ParseError error;
  };
  struct UnknownCommand {
    std::string command;
  };
  struct MissingParam {
    std::string_view name;
  };
  struct InvalidParam {
    std::string_view name;
  };
  // A run link whose download address is not one the app fetches from: the host (empty when
  // none could be read) and why, as a sentence for the user.
  struct RefusedDownload {
    std::string host;
    std::string why;
  };
  std::variant<NotOurScheme, MissingCommand, Parse, UnknownCommand, MissingParam, InvalidParam,
               RefusedDownload>
      kind;

  // For the diagnostic log only; the web UI is told a refused download with its own event.
  std::string display() const;
};

// A validated "run" request: what the cloud-import dialog asks the user about.
struct ConfirmRunPayload {
  std::string generation_id;
  std::string api_type;
  std::string download_url;  // the parser's normalised href
  std::optional<DbHint> db_hint;
};

struct AuthCallbackPayload {
  std::string code;
};

struct DeepLinkAction {
  struct AuthCallback {
    std::string code;
  };
  struct ConfirmRun {
    ConfirmRunPayload payload;
  };
  std::variant<AuthCallback, ConfirmRun> kind;
};

// Gives only Parse, NotOurScheme or MissingCommand.
Expected<DeepLink, DeepLinkError> parse_deep_link(std::string_view text);

// Gives only MissingParam, InvalidParam, RefusedDownload or UnknownCommand.
Expected<DeepLinkAction, DeepLinkError> dispatch(DeepLink link);

// The connection-hint keys that the link carries with a non-empty value; absent when none.
std::optional<DbHint> extract_db_hint(const Params& params);

// The hosts (normalised) from which an https download URL is accepted: the run-time settings
// VELQUOR_RUN_DOWNLOAD_HOSTS (comma-separated) and VELQUOR_CLOUD_CONSOLE_URL when set, else their
// build-time values; without a host list, the host of the console's address.
const std::vector<std::string>& allowed_download_hosts();
// The same from given run-time values (null or empty: the build-time value).
std::vector<std::string> download_hosts(const char* hosts_setting, const char* console_setting);

// Compact JSON text with the members in field order; db_hint only when present.
std::string to_json_text(const ConfirmRunPayload& payload);
// The same members as a JSON value (whose writer orders them by key).
nlohmann::json to_json(const ConfirmRunPayload& payload);
nlohmann::json to_json(const AuthCallbackPayload& payload);
nlohmann::json to_json(const DeepLinkError::RefusedDownload& refusal);

}  // namespace deep_link
