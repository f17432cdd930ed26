#include "framework/curl_global.hpp"

#include <curl/curl.h>

namespace framework {

bool curl_global_ready() {
  // A function-local static is initialised once, thread-safely.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace framework
