/*
 * Turns a client error into failure text: display text when the sidecar or channel is gone,
 * compact JSON for a remote error.
 */
#include "core/command_error.hpp"

namespace ipc {

std::string ClientError::to_ui_error() const {
  switch (kind_) {
    case Kind::SidecarGone:
    case Kind::ChannelClosed:
      return display();
    case Kind::Remote:
      break;
  }
  json out = json::object();
  out["code"] = error_.code;
  if (error_.reason) out["reason"] = *error_.reason;
  if (error_.details) out["details"] = *error_.details;
  // Invalid UTF-8 is replaced; the default handler would throw.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ipc

std::string to_err(ipc::ClientError error) { return error.to_ui_error(); }
