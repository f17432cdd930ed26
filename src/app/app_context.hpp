// The application context built into the program: configuration, allow-list and the embedded
// web UI with its policy hashes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/context.hpp"

// Built once, on the start-up thread, from the three tables that the build embeds.
framework::AppContext build_app_context(
    const framework::AssetTable& assets, const std::vector<std::string>& script_hashes,
    const std::map<std::string, std::vector<std::string>>& page_hashes);
