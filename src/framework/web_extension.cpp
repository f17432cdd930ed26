// Loaded by each web process of the window. A navigation of the top frame away from the app is
// cancelled here, before its request is sent: the window's policy decisions do not say which
// frame navigates, and at the response stage the request has already reached the site. Frames
// inside the app (documentation panels) load as usual.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "framework/app_origin.hpp"

namespace {

// The page's address turns to the top frame's new address as its load starts, before the first
// request of that load; a request for exactly that address is the top frame's own. It is turned
// to an address of the app, which the window refuses and hands to the browser. (Cancelling the
// request outright would leave an empty document in place of the app.)
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  const char* page_uri = webkit_web_page_get_uri(page);
  if (!uri || !page_uri || g_strcmp0(uri, page_uri) != 0 || framework::is_app_url(uri)) {
    return FALSE;
  }
  gchar* escaped = g_uri_escape_string(uri, nullptr, FALSE);
  const std::string refused = std::string(framework::kRefusedNavigation) + "?to=" + escaped;
  g_free(escaped);
  webkit_uri_request_set_uri(request, refused.c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
