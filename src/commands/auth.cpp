// Session and sign-in commands; the sidecar holds the account.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> auth_commands() {
  static const std::vector<Forward> rows = {
      {"auth_session", "auth.session", {}},
      {"auth_cloud_signout", "auth.cloud_signout", {}},
      {"auth_cloud_signin", "auth.cloud_signin", {}},
      {"auth_logout", "auth.logout", {}},
      {"auth_login", "auth.login", {text("email"), text("password")}},
      {"auth_open_signin_url", "auth.open_signin_url", {text("url")}},
  };
  return rows;
}

}  // namespace commands
