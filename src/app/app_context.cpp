/*
 * Applies the embedded configuration to an empty context, then sets its asset table and both hash
 * tables from the arguments, which therefore win over anything the configuration put there.
 */
#include "app/app_context.hpp"

#include "framework/embedded.hpp"

framework::AppContext build_app_context(
    const framework::AssetTable& assets, const std::vector<std::string>& script_hashes,
    const std::map<std::string, std::vector<std::string>>& page_hashes) {
  framework::AppContext ctx;
  embedded::apply_config(ctx);
  ctx.assets = assets;
  ctx.script_hashes = script_hashes;
  ctx.page_hashes = page_hashes;
  return ctx;
}
