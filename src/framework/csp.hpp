// The content security policy of pages: parsed into directives, extended per page by its
// script hashes and by nonces where the page carries the nonce placeholders.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// Marker texts a page may carry where a fresh nonce belongs.
inline constexpr std::string_view kScriptNoncePlaceholder = "{{APP_SCRIPT_NONCE}}";
inline constexpr std::string_view kStyleNoncePlaceholder = "{{APP_STYLE_NONCE}}";

struct Policy {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;

  std::vector<std::string>* find(std::string_view name);
  const std::vector<std::string>* find(std::string_view name) const;
};

Policy parse_policy(std::string_view text);
std::string write_policy(const Policy& policy);

// The policy for one page: replaces each nonce placeholder in `page` by a fresh number, then
// adds to script-src (and style-src) "'self'" when missing, one nonce source per replacement and
// the hashes.
std::string page_policy(const Policy& base, const std::vector<std::string>& script_hashes,
                        const std::vector<std::string>& style_hashes, std::string& page);

}  // namespace framework
