// libcurl's global set-up, run at the first request rather than at start: it initialises the
// TLS library, whose pages would otherwise be touched by every launch.
#pragma once

namespace framework {

// True once libcurl is ready; every caller after the first gets the first call's outcome.
bool curl_global_ready();

}  // namespace framework
