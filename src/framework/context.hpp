// The application context: everything the framework needs to know about the program, fixed when
// the program is built.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.hpp"
#include "framework/assets.hpp"
#include "framework/csp.hpp"

namespace framework {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
};

struct PackageInfo {
  std::string name;  // product name
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // package name
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool center = false;
};

struct WindowIcon {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // row by row, 4 bytes a pixel
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  Policy csp;
  std::vector<std::string> icons;
  json plugins = json::object();  // plugin name -> settings
  AssetTable assets;
  std::vector<std::string> script_hashes;                       // every page
  std::map<std::string, std::vector<std::string>> page_hashes;  // page path -> its own
  WindowIcon default_window_icon;
  CommandAuthority authority;

  // The page's own hashes followed by every script hash.
  std::vector<std::string> hashes_for(std::string_view page) const;
};

// Parses "major.minor.patch" with no pre-release or build part; throws on anything else.
SemVer parse_semver(std::string_view text);

// One served response of the application scheme.
struct Response {
  int status = 200;
  std::string body;
  std::string content_type;
  std::optional<std::string> csp;  // sent only with pages
};
Response serve(const AppContext& ctx, std::string_view request_path);

}  // namespace framework
