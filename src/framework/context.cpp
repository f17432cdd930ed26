/*
 * Turns a request path into a complete response and reads and writes version numbers. serve looks
 * the path up in the asset table and, for an HTML page under a non-empty policy, has page_policy
 * write the header from the hashes that hashes_for collects. That step also changes the body, so
 * body and header of a response belong together.
 */
#include "framework/context.hpp"

#include <charconv>
#include <stdexcept>

namespace framework {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

SemVer parse_semver(std::string_view text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.')
        throw std::invalid_argument("not a semantic version: " + std::string(text));
      ++p;
    }
    auto r = std::from_chars(p, end, *parts[i]);
    // from_chars takes no sign or leading space and reports a number too large for unsigned. The
    // last test refuses leading zeros: "1.02.3" fails at "02", while a single "0" is fine.
    if (r.ec != std::errc{} || r.ptr == p || (*p == '0' && r.ptr - p > 1)) {
      throw std::invalid_argument("not a semantic version: " + std::string(text));
    }
    p = r.ptr;
  }
  if (p != end) throw std::invalid_argument("not a semantic version: " + std::string(text));
  return v;
}

std::vector<std::string> AppContext::hashes_for(std::string_view page) const {
  std::vector<std::string> out;
  // A page without hashes of its own still gets the script hashes.
  if (auto it = page_hashes.find(std::string(page)); it != page_hashes.end()) out = it->second;
  out.insert(out.end(), script_hashes.begin(), script_hashes.end());
  return out;
}

namespace {
bool is_page(std::string_view path) {
  return path.size() >= 5 && path.substr(path.size() - 5) == ".html";
}
}  // namespace

Response serve(const AppContext& ctx, std::string_view request_path) {
  auto asset = load_asset(ctx.assets, request_path);
  if (!asset) return Response{404, "not found", "text/plain; charset=utf-8", std::nullopt};
  Response r{200, std::move(asset->bytes), std::string(asset->mime), std::nullopt};
  if (is_page(asset->path) && !ctx.csp.directives.empty()) {
    // page_policy puts fresh nonces into r.body in place, so the body must not be copied out or
    // measured before this call.
    r.csp = page_policy(ctx.csp, ctx.hashes_for(asset->path), {}, r.body);
  }
  return r;
}

}  // namespace framework
