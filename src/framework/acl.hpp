// Access control of the framework's own commands ("plugin:<area>|<command>"): the allow-list
// resolved at build time from the permission manifests and the program's capability.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace framework {

using json = nlohmann::json;

struct AllowEntry {
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over webview labels
  bool local = true;                  // the program's own pages; otherwise `remote` patterns
  std::vector<std::string> remote;
  std::optional<int> scope;  // number in the scope table

  bool operator==(const AllowEntry&) const = default;
};

struct ScopeValues {
  std::vector<json> allow;
  std::vector<json> deny;
};

using CommandTable = std::map<std::string, std::vector<AllowEntry>, std::less<>>;

class CommandAuthority {
 public:
  CommandAuthority() = default;
  CommandAuthority(CommandTable allowed, CommandTable denied, std::map<int, ScopeValues> scopes)
      : allowed_(std::move(allowed)), denied_(std::move(denied)), scopes_(std::move(scopes)) {}

  // The entries that admit the call, or none. A command on the deny list admits nothing.
  std::vector<AllowEntry> resolve(std::string_view command, std::string_view window,
                                  std::string_view webview, bool local,
                                  std::string_view origin = {}) const;
  // The scope values of the given entries, allow and deny lists apart.
  ScopeValues scope_of(const std::vector<AllowEntry>& entries) const;

  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  const std::map<int, ScopeValues>& scopes() const { return scopes_; }

 private:
  CommandTable allowed_;
  CommandTable denied_;
  std::map<int, ScopeValues> scopes_;
};

// Glob over labels and URLs: "*" matches within one path segment ("/" ends it), "**" matches
// anything, "?" one character; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The text that refuses a framework command.
std::string acl_refusal(std::string_view command);

// Checks a URL against the "url" patterns of a scope: it must match an allowed value and no
// denied one. Gives the refusal text otherwise.
Expected<std::monostate, std::string> check_url_scope(const ScopeValues& scope,
                                                      std::string_view url);

// Resolves a capability (JSON) against the permission manifests (name -> manifest JSON).
// Used by the build; fails with a text naming the bad reference.
Expected<CommandAuthority, std::string> resolve_capability(
    const std::map<std::string, json>& manifests, const json& capability);

}  // namespace framework
