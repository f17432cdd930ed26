// What the build generates and compiles into the program: the front-end asset table with its
// policy hashes (from web/dist) and the application configuration with its allow-list (from
// config/).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/context.hpp"

namespace embedded {

const framework::AssetTable& assets();
// One "'sha256-...'" source per script file of the table.
const std::vector<std::string>& script_hashes();
// Per page path, the hashes of the page's inline scripts.
const std::map<std::string, std::vector<std::string>>& page_hashes();

// Fills identity, windows, policy, icons, plugin settings, package information, the window
// icon and the command authority.
void apply_config(framework::AppContext& ctx);

}  // namespace embedded
