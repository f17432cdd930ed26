// Drafts and their cloud sync; the sidecar stores them.
#include "commands/forward.hpp"

namespace commands {

namespace {

// Drafts without an owner belong to this device.
Param owner_sub() { return opt_text("ownerSub").or_else("local-only"); }

}  // namespace

std::span<const Forward> drafts_commands() {
  static const std::vector<Forward> rows = {
      {"drafts_resolve_conflict", "drafts.resolve_conflict", {text("draftId"), text("winner")}},
      {"drafts_list_conflicts", "drafts.list_conflicts", {}},
      {"drafts_sync_all", "drafts.sync_all", {}},
      {"drafts_start_syncing_as", "drafts.start_syncing_as", {text("ownerSub")}},
      {"drafts_restore", "drafts.restore", {text("draftId"), owner_sub()}},
      {"drafts_delete", "drafts.delete", {text("draftId"), owner_sub()}},
      {"drafts_save", "drafts.save", {value("payload").whole()}},
      {"drafts_get", "drafts.get", {text("draftId"), owner_sub()}},
      {"drafts_list", "drafts.list", {owner_sub(), opt_boolean("includeDeleted").or_else(false)}},
  };
  return rows;
}

}  // namespace commands
