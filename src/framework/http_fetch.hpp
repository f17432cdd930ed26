// The HTTP-client plugin: the page's fetch through the shell, each URL checked against the
// scope of the allow-list entries that admitted the call.
//
// Commands (all under "plugin:http|"):
//   fetch {method?, url, headers?: [[name, value]], body?: text, bodyBytes?: [byte]} -> rid
//   fetch_send {rid} -> {status, statusText, headers: [[name, value]], url, rid}
//   fetch_read_body {rid} -> [byte]   (the request's handle is released afterwards)
//   fetch_cancel {rid} -> null        (a pending fetch_send fails with "request cancelled")
//   fetch_cancel_body {rid} -> null   (drops the response body and the handle)
// Redirects are followed (at most 20), each target checked against the scope again.
#pragma once

#include <memory>

#include "framework/app.hpp"

namespace framework {

std::shared_ptr<Plugin> http_plugin();

}  // namespace framework
