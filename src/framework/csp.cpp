/*
 * Parses a content security policy into ordered directives, extends it for one page and writes it
 * back as header text. page_policy works on a copy of the base policy: it swaps the placeholders
 * in the page for nonces, then extend lists those nonces and the given hashes under the matching
 * directive. Page text and returned policy are therefore a pair and have to be sent together.
 */
#include "framework/csp.hpp"

#include <algorithm>
#include <random>

namespace framework {

namespace {

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    // Runs of blanks give no empty words, and a text of blanks alone gives an empty list.
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string fresh_nonce() {
  // One generator per thread, seeded at its first use, so concurrent calls share no state and need
  // no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng());
}

// Replaces the placeholder; gives the nonces used.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = page.find(placeholder, pos)) != std::string::npos) {
    nonces.push_back(fresh_nonce());
    page.replace(pos, placeholder.size(), nonces.back());
    // The search goes on behind the inserted number. Each placeholder gets its own nonce, so a
    // page with two of them gives two entries.
    pos += nonces.back().size();
  }
  return nonces;
}

void extend(Policy& policy, std::string_view directive, const std::vector<std::string>& nonces,
            const std::vector<std::string>& hashes) {
  // With nothing to add the policy stays as it is. Creating an empty directive here would matter,
  // because a present script-src takes the place of default-src.
  if (nonces.empty() && hashes.empty()) return;
  auto* sources = policy.find(directive);
  if (!sources) {
    policy.directives.emplace_back(std::string(directive), std::vector<std::string>{});
    // Taken again after the append, as find gave null; the pointer is good until directives grows
    // again.
    sources = &policy.directives.back().second;
  }
  // A directive that lists only nonces and hashes would shut out the app's own files, so 'self' is
  // added once.
  if (std::find(sources->begin(), sources->end(), "'self'") == sources->end()) {
    sources->push_back("'self'");
  }
  for (const auto& n : nonces) sources->push_back("'nonce-" + n + "'");
  sources->insert(sources->end(), hashes.begin(), hashes.end());
}

}  // namespace

std::vector<std::string>* Policy::find(std::string_view name) {
  for (auto& d : directives) {
    if (d.first == name) return &d.second;
  }
  return nullptr;
}

const std::vector<std::string>* Policy::find(std::string_view name) const {
  // The cast lets both versions share one search; the non-const find changes nothing itself.
  return const_cast<Policy*>(this)->find(name);
}

Policy parse_policy(std::string_view text) {
  Policy p;
  std::size_t start = 0;
  // The bound includes text.size(), so a text ending in ";" gives one last empty piece, which is
  // skipped. The next start is then size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    auto words = split_ws(text.substr(start, end - start));
    if (!words.empty()) {
      std::string name = words.front();
      words.erase(words.begin());
      // A repeated directive is ignored by browsers; keep the first.
      if (!p.find(name)) p.directives.emplace_back(std::move(name), std::move(words));
    }
    start = end + 1;
  }
  return p;
}

std::string write_policy(const Policy& policy) {
  std::string out;
  for (const auto& [name, sources] : policy.directives) {
    if (!out.empty()) out += "; ";
    out += name;
    // A directive without sources is written as its bare name. Two directives come out as:
    // default-src 'self'; img-src data:
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

std::string page_policy(const Policy& base, const std::vector<std::string>& script_hashes,
                        const std::vector<std::string>& style_hashes, std::string& page) {
  Policy p = base;
  const auto script_nonces = replace_nonces(page, kScriptNoncePlaceholder);
  extend(p, "script-src", script_nonces, script_hashes);
  const auto style_nonces = replace_nonces(page, kStyleNoncePlaceholder);
  extend(p, "style-src", style_nonces, style_hashes);
  return write_policy(p);
}

}  // namespace framework
