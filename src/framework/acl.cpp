/*
 * Turns permission manifests and a capability into command tables, and answers from those tables
 * whether a call is admitted. Resolving expands each permission reference into entries that copy
 * the capability's windows, webviews and origins; scope values are kept apart, under a number that
 * the entries carry. At call time the deny table is consulted before the allow table, and the
 * entries that remain lead to the scope values a URL is checked against.
 */
#include "framework/acl.hpp"

#include <algorithm>
#include <set>

namespace framework {

namespace {

// Matches by backtracking: a star tries to take nothing, then one character more each time, and
// recurses on the rest of the pattern. Success needs the whole text consumed, so a pattern does
// not match a mere prefix.
bool match_from(std::string_view p, std::string_view t) {
  while (!p.empty()) {
    if (p.substr(0, 2) == "**") {
      p.remove_prefix(2);
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (match_from(p, t.substr(i))) return true;
      }
      return false;
    }
    if (p.front() == '*') {
      p.remove_prefix(1);
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (match_from(p, t.substr(i))) return true;
        if (i < t.size() && t[i] == '/') return false;
      }
      return false;
    }
    if (t.empty()) return false;
    if (p.front() != '?' && p.front() != t.front()) return false;
    p.remove_prefix(1);
    t.remove_prefix(1);
  }
  return t.empty();
}

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, text); });
}

bool admits(const AllowEntry& e, std::string_view window, std::string_view webview, bool local,
            std::string_view origin) {
  // One matching window or webview pattern is enough, and an entry with both lists empty admits
  // nothing. A local call ignores the remote patterns, a remote one ignores the `local` flag.
  if (!any_match(e.windows, window) && !any_match(e.webviews, webview)) return false;
  return local ? e.local : any_match(e.remote, origin);
}

bool url_matches(const json& value, std::string_view url) {
  // A value that is no object, or has no string under "url", matches no URL, in the allow list and
  // the deny list alike.
  if (!value.is_object()) return false;
  auto it = value.find("url");
  return it != value.end() && it->is_string() && glob_match(it->get<std::string>(), url);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return match_from(pattern, text);
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::vector<AllowEntry> CommandAuthority::resolve(std::string_view command, std::string_view window,
                                                  std::string_view webview, bool local,
                                                  std::string_view origin) const {
  std::vector<AllowEntry> out;
  if (auto d = denied_.find(command); d != denied_.end()) {
    // A deny entry counts when its own patterns fit this caller; a single hit returns the empty
    // list, whatever the allow table holds.
    for (const auto& e : d->second) {
      if (admits(e, window, webview, local, origin)) return out;
    }
  }
  auto it = allowed_.find(command);
  if (it == allowed_.end()) return out;
  for (const auto& e : it->second) {
    if (admits(e, window, webview, local, origin)) out.push_back(e);
  }
  return out;
}

ScopeValues CommandAuthority::scope_of(const std::vector<AllowEntry>& entries) const {
  ScopeValues out;
  for (const auto& e : entries) {
    // Entries without a number add nothing. If none has one, both lists stay empty, and
    // check_url_scope then refuses every URL.
    if (!e.scope) continue;
    auto it = scopes_.find(*e.scope);
    if (it == scopes_.end()) continue;
    out.allow.insert(out.allow.end(), it->second.allow.begin(), it->second.allow.end());
    out.deny.insert(out.deny.end(), it->second.deny.begin(), it->second.deny.end());
  }
  return out;
}

Expected<std::monostate, std::string> check_url_scope(const ScopeValues& scope,
                                                      std::string_view url) {
  const bool allowed = std::any_of(scope.allow.begin(), scope.allow.end(),
                                   [&](const json& v) { return url_matches(v, url); });
  const bool denied = std::any_of(scope.deny.begin(), scope.deny.end(),
                                  [&](const json& v) { return url_matches(v, url); });
  if (allowed && !denied) return std::monostate{};
  return unexpected("url not allowed on the configured scope: " + std::string(url));
}

namespace {

// Working state of one resolution. `base` is copied into each entry, so it must be filled before
// the first add_reference(). A failing step leaves its text in `error` and returns false up
// through the recursion.
struct Resolver {
  const std::map<std::string, json>& manifests;
  AllowEntry base;
  CommandTable allowed;
  CommandTable denied;
  std::map<int, ScopeValues> scopes;
  std::string error;

  static std::string area_of(const std::string& manifest) {
    return manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
  }

  static std::string dashed(std::string s) {
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
  }

  // "manifest:permission" split at the last colon.
  bool add_reference(const std::string& ref, std::optional<int> scope, int depth = 0) {
    auto colon = ref.rfind(':');
    // Taking the last colon keeps prefixed manifest names whole: "core:event:default" splits into
    // "core:event" and "default". The depth limit ends default lists that refer to each other in a
    // circle.
    if (colon == std::string::npos || depth > 8) return fail("bad permission reference " + ref);
    const std::string manifest = ref.substr(0, colon);
    const std::string id = ref.substr(colon + 1);
    auto m = manifests.find(manifest);
    if (m == manifests.end()) return fail("unknown permission manifest " + manifest);
    const json& mf = m->second;
    if (id == "default") {
      for (const auto& p : mf.value("default", json::array())) {
        const std::string name = p.get<std::string>();
        // A bare name in a default list belongs to the same manifest, one with a colon is a full
        // reference. Either way it inherits the scope of the outer reference.
        const std::string next = name.find(':') == std::string::npos ? manifest + ":" + name : name;
        if (!add_reference(next, scope, depth + 1)) return false;
      }
      return true;
    }
    const std::string area = area_of(manifest);
    bool found = false;
    for (const auto& c : mf.value("commands", json::array())) {
      const std::string cmd = c.get<std::string>();
      // Permission ids use dashes where commands have underscores: "allow-remove-listener" stands
      // for the command "remove_listener".
      if (id == "allow-" + dashed(cmd)) add(allowed, area, cmd, scope), found = true;
      if (id == "deny-" + dashed(cmd)) add(denied, area, cmd, scope), found = true;
    }
    // A named permission can cover several commands, and both allow and deny some. It is looked up
    // even when an id generated from a command has matched already.
    if (auto extra = mf.find("permissions"); extra != mf.end() && extra->contains(id)) {
      const json& p = (*extra)[id];
      for (const auto& c : p.value("allow", json::array())) add(allowed, area, c, scope);
      for (const auto& c : p.value("deny", json::array())) add(denied, area, c, scope);
      found = true;
    }
    if (!found) return fail("unknown permission " + ref);
    return true;
  }

  void add(CommandTable& table, const std::string& area, const std::string& cmd,
           std::optional<int> scope) {
    AllowEntry e = base;
    e.scope = scope;
    table["plugin:" + area + "|" + cmd].push_back(std::move(e));
  }

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
};

}  // namespace

Expected<CommandAuthority, std::string> resolve_capability(
    const std::map<std::string, json>& manifests, const json& capability) {
  // The initialisers follow the member order of Resolver, so a member added or moved there has to
  // be matched here.
  Resolver r{manifests, {}, {}, {}, {}, {}};
  r.base.windows = capability.value("windows", std::vector<std::string>{});
  r.base.webviews = capability.value("webviews", std::vector<std::string>{});
  r.base.local = capability.value("local", true);
  r.base.remote = capability.value("remote", std::vector<std::string>{});
  for (const auto& w : r.base.windows) {
    if (w.empty()) return unexpected(std::string("empty window pattern"));
  }
  int next_scope = 1;
  for (const auto& ref : capability.value("permissions", json::array())) {
    if (ref.is_string()) {
      if (!r.add_reference(ref.get<std::string>(), std::nullopt)) return unexpected(r.error);
      continue;
    }
    ScopeValues values{ref.value("allow", std::vector<json>{}),
                       ref.value("deny", std::vector<json>{})};
    // Each object reference gets a number of its own, shared by all commands it expands to; plain
    // string references carry none.
    const int number = next_scope++;
    r.scopes[number] = std::move(values);
    if (!r.add_reference(ref.value("identifier", std::string{}), number)) {
      return unexpected(r.error);
    }
  }
  return CommandAuthority(std::move(r.allowed), std::move(r.denied), std::move(r.scopes));
}

}  // namespace framework
