// Token commands: desktop code exchange, pasted token, device code, refresh, revoke.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> auth_token_commands() {
  static const std::vector<Forward> rows = {
      {"auth_clear_jwt", "auth.clear_jwt", {}},
      {"auth_complete_desktop_exchange",
       "auth.complete_desktop_exchange",
       {text("code"), text("verifier"), opt_boolean("replace").or_else(false)}},
      {"auth_revoke", "auth.revoke", {}},
      {"auth_paste_token",
       "auth.paste_token",
       {text("jwt"), opt_boolean("replace").or_else(false)}},
      {"auth_device_poll", "auth.device_poll", {text("code").as("device_code")}},
      {"auth_device_start", "auth.device_start", {text("fingerprint").as("device_fingerprint")}},
      {"auth_refresh", "auth.refresh", {}},
  };
  return rows;
}

}  // namespace commands
