/*
 * Turns the text of an app link into a typed action or a typed refusal, and writes both out as
 * text or JSON. parse_deep_link reduces the URL to a command and a parameter map; dispatch takes
 * that result, checks the parameters the command uses and builds the action. Nothing is downloaded
 * or run here. The one shared state is the list of accepted download hosts, worked out from the
 * settings on first use and constant afterwards.
 */
#include "links/deep_link.hpp"

#include <array>
#include <cstdlib>

#ifndef VELQUOR_CLOUD_CONSOLE_URL
#define VELQUOR_CLOUD_CONSOLE_URL ""
#endif
#ifndef VELQUOR_RUN_DOWNLOAD_HOSTS
#define VELQUOR_RUN_DOWNLOAD_HOSTS ""
#endif

namespace deep_link {

namespace {

constexpr std::string_view kAuthCallback = "auth-callback";
constexpr std::string_view kRun = "run";
constexpr std::string_view kDefaultGenerationId = "unknown";
constexpr std::size_t kMaxGenerationId = 128;
constexpr std::string_view kDefaultApiType = "rest";
constexpr std::array<std::string_view, 5> kApiTypes = {"rest", "graphql", "grpc", "soap", "mcp"};
// Compared with the parsed host, so the IPv6 entry keeps its brackets.
constexpr std::array<std::string_view, 3> kLoopbackHosts = {"localhost", "127.0.0.1", "[::1]"};
// Only these exact spellings reach the hint; unlike the other parameters of a run link they have
// no alias.
constexpr std::array<std::string_view, 11> kHintKeys = {
    "dbKind",    "dbHost",      "dbPort",   "dbDatabase", "dbUser",  "dbUseSsl",
    "dbAccount", "dbWarehouse", "dbSchema", "dbRole",     "dbRegion"};

// Wraps one alternative of the error variant, so that a caller can return it from a function of
// any Expected type with this error.
template <class T>
Unexpected<DeepLinkError> refuse(T kind) {
  return unexpected(DeepLinkError{std::move(kind)});
}

// The camel-case name wins; the alias is read only when the name is absent.
const std::string* lookup(const Params& params, std::string_view name, std::string_view alias) {
  auto it = params.find(name);
  if (it == params.end() && !alias.empty()) it = params.find(alias);
  return it == params.end() ? nullptr : &it->second;
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts 1 to 128 ASCII letters, digits, "-" and "_", the first being a letter or digit: "a-1"
// passes, "-a" does not. The explicit ranges keep the result independent of the locale.
bool valid_generation_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxGenerationId || !ascii_alnum(id[0])) return false;
  for (char c : id.substr(1))
    if (!ascii_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  for (std::string_view item : list)
    if (item == value) return true;
  return false;
}

// The link names code that gets downloaded and run, so only the cloud service's own hosts over
// https, or a loopback server over http, are accepted, and nothing that parsers could read two
// ways (credentials, backslashes, blanks) gets through.
Expected<std::string, DeepLinkError> checked_download_url(std::string_view text) {
  using Refused = DeepLinkError::RefusedDownload;
  // This looks at the raw text because a parser may drop or rewrite such characters, after which
  // the parsed URL no longer shows them.
  if (text.find_first_of(" \t\n\r\f\\") != std::string_view::npos)
    return refuse(Refused{"", "The download address holds blanks or backslashes."});
  const auto parsed = url::Url::parse(text);
  if (!parsed) return refuse(Refused{"", "The download address is not a valid address."});
  const url::Url& u = parsed.value();
  const std::string host(u.host().value_or(""));
  if (!u.username().empty() || !u.password().empty())
    return refuse(Refused{host, "The download address carries a user name or password."});
  if (u.scheme() == "https") {
    for (const std::string& h : allowed_download_hosts())
      if (h == host) return u.href();
    return refuse(Refused{host, host + " is not a download host of the Velquor cloud."});
  }
  if (u.scheme() == "http") {
    if (contains(kLoopbackHosts, host)) return u.href();
    return refuse(Refused{host, "Downloads from " + host +
                                    " over plain http are refused: only https from the "
                                    "Velquor cloud, or this computer."});
  }
  return refuse(
      Refused{host, "Only https download addresses are accepted, not " + u.scheme() + ":."});
}

// Splits the comma-separated `list` into hosts; `console` is a URL that supplies the single host
// when the list is empty.
std::vector<std::string> hosts_from_setting(std::string_view list, std::string_view console) {
  std::vector<std::string> hosts;
  const auto add = [&](std::string_view h) {
    while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
    while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
    if (h.empty()) return;
    // Each entry goes through the same parser as the download address, so both sides of the later
    // exact comparison have the same form. Entries that do not parse are dropped silently.
    const auto parsed = url::Url::parse("https://" + std::string(h) + "/");
    if (parsed && parsed.value().host() && !parsed.value().host()->empty())
      hosts.emplace_back(*parsed.value().host());
  };
  std::size_t start = 0;
  // For "a.example, b.example" the first comma is at 9, so the first entry is characters 0 to 8
  // and the next search starts at 10. With no comma left, min() turns npos into the list's size
  // and the loop ends after that entry.
  while (start < list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) add(list.substr(start, comma - start));
    start = comma + 1;
  }
  // Tests the setting itself, not the result: a list such as "," yields no host and still does not
  // fall back to the console address.
  if (list.empty()) {
    const auto parsed = url::Url::parse(console);
    if (parsed && parsed.value().host()) add(*parsed.value().host());
  }
  return hosts;
}

}  // namespace

std::string DeepLinkError::display() const {
  // std::visit needs an overload for every alternative, so a new kind of error does not compile
  // until it has a text here.
  struct Visitor {
    std::string operator()(const NotOurScheme& e) const {
      return "not a velquor:// URL (got scheme \"" + e.scheme + "\")";
    }
    std::string operator()(const MissingCommand&) const {
      return "URL missing command segment (velquor://<command>?...)";
    }
    std::string operator()(const Parse& e) const {
      return "URL parse failed: " + std::string(url::describe(e.error));
    }
    std::string operator()(const UnknownCommand& e) const {
      return "unknown command: " + e.command;
    }
    std::string operator()(const MissingParam& e) const {
      return "missing required parameter: " + std::string(e.name);
    }
    std::string operator()(const InvalidParam& e) const {
      return "invalid parameter: " + std::string(e.name);
    }
    std::string operator()(const RefusedDownload& e) const {
      return "invalid parameter: downloadUrl (" + (e.host.empty() ? "" : e.host + ": ") + e.why +
             ")";
    }
  };
  return std::visit(Visitor{}, kind);
}

std::vector<std::string> download_hosts(const char* hosts_setting, const char* console_setting) {
  // A run-time setting that is unset or empty gives way to the value built in. The view borrows
  // the caller's text, which is fine because the hosts are copied out before the return.
  const auto chosen = [](const char* run_time, std::string_view built) {
    return run_time != nullptr && *run_time != '\0' ? std::string_view(run_time) : built;
  };
  return hosts_from_setting(chosen(hosts_setting, VELQUOR_RUN_DOWNLOAD_HOSTS),
                            chosen(console_setting, VELQUOR_CLOUD_CONSOLE_URL));
}

// Evaluated once per process: a change to the environment after the first call has no effect.
const std::vector<std::string>& allowed_download_hosts() {
  // The same settings the sidecar reads at run time, so both accept the same links.
  static const std::vector<std::string> hosts = download_hosts(
      std::getenv("VELQUOR_RUN_DOWNLOAD_HOSTS"), std::getenv("VELQUOR_CLOUD_CONSOLE_URL"));
  return hosts;
}

Expected<DeepLink, DeepLinkError> parse_deep_link(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return refuse(DeepLinkError::Parse{parsed.error()});
  const url::Url& u = parsed.value();
  if (u.scheme() != kScheme) return refuse(DeepLinkError::NotOurScheme{u.scheme()});
  const auto host = u.host();
  if (!host || host->empty()) return refuse(DeepLinkError::MissingCommand{});
  DeepLink link;
  link.command = std::string(*host);
  // A repeated parameter keeps its last value: "type=rest&type=grpc" leaves "grpc".
  for (auto& pair : url::parse_form_urlencoded(u.query().value_or("")))
    link.params.insert_or_assign(std::move(pair.first), std::move(pair.second));
  return link;
}

// Checks run in a fixed order and the first failure is the one reported, so a link with both a bad
// address and a bad type is refused for the address. Parameters that are not looked up are
// ignored.
Expected<DeepLinkAction, DeepLinkError> dispatch(DeepLink link) {
  const Params& params = link.params;
  if (link.command == kAuthCallback) {
    const std::string* code = lookup(params, "code", "");
    if (!code) return refuse(DeepLinkError::MissingParam{"code"});
    return DeepLinkAction{DeepLinkAction::AuthCallback{*code}};
  }
  if (link.command != kRun) return refuse(DeepLinkError::UnknownCommand{std::move(link.command)});

  const std::string* download = lookup(params, "downloadUrl", "download_url");
  if (!download) return refuse(DeepLinkError::MissingParam{"downloadUrl"});
  auto download_url = checked_download_url(*download);
  if (!download_url) return unexpected(download_url.error());

  const std::string* id = lookup(params, "generationId", "generation_id");
  const std::string_view generation_id = id ? std::string_view(*id) : kDefaultGenerationId;
  if (!valid_generation_id(generation_id))
    return refuse(DeepLinkError::InvalidParam{"generationId"});

  const std::string* type = lookup(params, "type", "api_type");
  const std::string_view api_type = type ? std::string_view(*type) : kDefaultApiType;
  if (!contains(kApiTypes, api_type)) return refuse(DeepLinkError::InvalidParam{"type"});

  ConfirmRunPayload payload{std::string(generation_id), std::string(api_type),
                            std::move(download_url.value()), extract_db_hint(params)};
  return DeepLinkAction{DeepLinkAction::ConfirmRun{std::move(payload)}};
}

// Copies the listed keys that have a non-empty value, without checking the values. With none left
// the result is nullopt, so callers never see an empty hint.
std::optional<DbHint> extract_db_hint(const Params& params) {
  DbHint hint;
  for (std::string_view key : kHintKeys) {
    const auto it = params.find(key);
    if (it != params.end() && !it->second.empty()) hint.emplace(std::string(key), it->second);
  }
  if (hint.empty()) return std::nullopt;
  return hint;
}

std::string to_json_text(const ConfirmRunPayload& p) {
  // The ordered variant writes keys in the order they are added, whereas nlohmann::json sorts them
  // by name; the text therefore starts with generation_id. Without a hint, db_hint is left out
  // rather than written as null.
  nlohmann::ordered_json out;
  out["generation_id"] = p.generation_id;
  out["api_type"] = p.api_type;
  out["download_url"] = p.download_url;
  if (p.db_hint) out["db_hint"] = *p.db_hint;
  return out.dump();
}

nlohmann::json to_json(const ConfirmRunPayload& p) {
  nlohmann::json out = {
      {"generation_id", p.generation_id},
      {"api_type", p.api_type},
      {"download_url", p.download_url},
  };
  if (p.db_hint) out["db_hint"] = *p.db_hint;
  return out;
}

nlohmann::json to_json(const AuthCallbackPayload& p) { return {{"code", p.code}}; }

nlohmann::json to_json(const DeepLinkError::RefusedDownload& r) {
  // "host" is an empty text when the address was refused before its host was known.
  return {{"host", r.host}, {"reason", r.why}};
}

}  // namespace deep_link
