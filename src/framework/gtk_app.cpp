// The window layer: one GTK window "main" holding the menu bar and a WebKit web view that
// loads the embedded assets from the application scheme, the page bridge, events to the page,
// navigation and download policy, and WebDriver automation (--automation).
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/log.hpp"
#include "framework/app_origin.hpp"
#include "framework/downloads.hpp"
#include "framework/event_batch.hpp"
#include "framework/gtk_internal.hpp"
#include "framework/plugins.hpp"

namespace framework {

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kHost = "localhost";
// Has to agree with kScheme and kHost: on_scheme answers 404 for another host.
constexpr const char* kStartUrl = "app://localhost/";
// Used in two places that must match: the handler registered in create() and the name the bridge
// script looks up.
constexpr const char* kInvokeHandler = "__app_invoke__";
constexpr const char* kShellWorld = "velquor-shell";  // scripts of the shell, apart from the page's

// Null until Window::create() has made the window; other code reads it through gtk::main_window().
GtkWindow* g_main_window = nullptr;

// Installed before any page script of the app's own top-level page. The key travels only
// inside this closure; a message without it is refused.
constexpr const char* kBridgeScript = R"JS((function () {
  if (window.top !== window || location.origin !== '@ORIGIN@') return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var post = handlers && handlers['@INVOKE@'];
  if (!post) return;
  var key = '@KEY@';
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, key: key });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post.postMessage(message).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.value;
    });
  }
  // A stream's first items can reach the page before the script that got its id from
  // stream_open has registered the listeners; they wait here for their listener.
  var early = new Map();
  var earlyCount = 0;
  var EARLY_MAX = 4096;
  function call(handler, payload) {
    try { handler(payload); } catch (e) { console.error(e); }
  }
  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (set && set.size) {
      Array.from(set.values()).forEach(function (handler) { call(handler, payload); });
      return;
    }
    if (event.lastIndexOf('sub:', 0) !== 0) return;
    if (earlyCount >= EARLY_MAX) {
      var oldest = early.keys().next().value;
      earlyCount -= early.get(oldest).length;
      early.delete(oldest);
    }
    var queue = early.get(event);
    if (!queue) { queue = []; early.set(event, queue); }
    queue.push(payload);
    earlyCount++;
  }
  function listen(event, handler) {
    var id = nextId++;
    var set = listeners.get(event);
    if (!set) { set = new Map(); listeners.set(event, set); }
    set.set(id, handler);
    var waiting = early.get(event);
    if (waiting) {
      early.delete(event);
      earlyCount -= waiting.length;
      waiting.forEach(function (payload) { call(handler, payload); });
    }
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function () {
        if (!set.delete(id)) return;
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    }, function (e) { set.delete(id); throw e; });
  }
  Object.defineProperty(window, '__APP_BRIDGE__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    enumerable: false, configurable: false, writable: false
  });
  Object.defineProperty(window, '__APP_BRIDGE_DISPATCH__', {
    value: dispatch, enumerable: false, configurable: false, writable: false
  });
})();)JS";

// The search continues behind each inserted text, so a replacement that contains the marker is not
// expanded again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

bool has_prefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Checked before the calls to open_in_browser in the navigation handler, which thus hands over
// only http and https addresses; the comparison is case-sensitive.
bool is_web_url(std::string_view uri) {
  return has_prefix(uri, "http://") || has_prefix(uri, "https://");
}

// The address a top-level navigation was refused for, when `uri` is the extension's marker.
std::optional<std::string> refused_navigation_target(std::string_view uri) {
  const std::string prefix = std::string(kRefusedNavigation) + "?to=";
  if (!has_prefix(uri, prefix)) return std::nullopt;
  // The address follows the marker in percent-encoded form, so "%3A" becomes ":". A broken escape
  // gives null and counts as no marker.
  gchar* target = g_uri_unescape_string(std::string(uri.substr(prefix.size())).c_str(), nullptr);
  if (!target) return std::nullopt;
  std::string out = target;
  g_free(target);
  return out;
}

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  // Removing the source makes GLib call drop_fn, which frees the function after its single run.
  return G_SOURCE_REMOVE;
}

void drop_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Ends the process without static destructors or exit handlers, which could otherwise run while
// other threads still work. _Exit need not flush stdio, hence the flush first.
[[noreturn]] void exit_now(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// The answer to one call of the page. It holds its own references to WebKit's reply object and
// script context, so a command may answer after on_invoke has returned and from another thread.
// The event queue is only pointed at and has to outlive the reply.
class ScriptReply : public ReplySink {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* ctx, EventBatch* events)
      : reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))),
        events_(events) {}
  ~ScriptReply() override {
    // Never sent (the application is going away): the references still go back on the main
    // thread, where WebKit expects them.
    auto* r = reply_;
    auto* c = ctx_;
    // send empties reply_ and takes over both references. A null here therefore means that ctx_
    // has been passed on as well, although its pointer is still set.
    if (r) {
      gtk::on_main([r, c] {
        webkit_script_message_reply_unref(r);
        g_object_unref(c);
      });
    }
  }

  // Answers the page's promise; call it once at most. `value` must be JSON text, as it is pasted
  // into the envelope: true and 5 give {"ok":true,"value":5}, which the bridge script parses to
  // resolve or reject.
  void send(bool ok, std::string value) override {
    auto* r = std::exchange(reply_, nullptr);
    auto* c = ctx_;
    std::string envelope =
        std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + value + "}";
    // Events the call emitted before it answered reach the page first.
    const std::uint64_t emitted = events_->queued();
    gtk::on_main([events = events_, emitted, r, c, envelope = std::move(envelope)] {
      // When the page is behind, this callback is kept in the event queue and runs from
      // on_events_delivered. Its references are released only after the value has been returned.
      events->after(emitted, [r, c, envelope] {
        JSCValue* v = jsc_value_new_string(c, envelope.c_str());
        webkit_script_message_reply_return_value(r, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(r);
        g_object_unref(c);
      });
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  EventBatch* events_;
};

// The application's backend on GTK. create() has to run on the main thread before the other
// methods are used; after that, calls from the application may come from other threads, since each
// one hops through on_main before it touches a widget. The static handlers get the object back
// from their user-data pointer, so it must stay alive as long as the widgets and the web context;
// run() holds it until the process ends.
class Window : public Backend {
 public:
  Window(AppHandle app, bool automation) : app_(std::move(app)), automation_(automation) {}

  void create();

  void emit_to_page(const std::string& event, const std::string& payload) override {
    if (!events_.add(event, payload)) return;  // the delivery under way takes it
    // Reached only by the add that finds no delivery under way; starting a second one here would
    // have two scripts running at once.
    gtk::on_main([this] { deliver_events(); });
  }

  void request_exit(int code) override {
    gtk::on_main([code] { exit_now(code); });
  }

  void install_menu(const Menu& menu) override {
    // The caller's menu may be gone when the main loop gets to the callback, so a copy travels
    // with it.
    auto copy = std::make_shared<Menu>(menu);
    gtk::on_main([this, copy] { render_menu(*copy); });
  }

  WebKitWebView* view() const { return view_; }

 private:
  void render_menu(const Menu& menu);
  GtkWidget* render_item(const std::shared_ptr<MenuItem>& item);
  void rotate_key();
  void deliver_events();
  static void on_events_delivered(GObject* view, GAsyncResult* result, gpointer self);

  static void on_scheme(WebKitURISchemeRequest* req, gpointer self);
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer);
  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer);
  static gboolean on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer);
  static void on_automation(WebKitWebContext*, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_menu_item(GtkMenuItem* item, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);

  AppHandle app_;
  bool automation_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accels_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::shared_ptr<MenuItem>> rendered_;  // keeps the items the widgets point at
  EventBatch events_;
};

// Main thread only. Sends one script and returns; on_events_delivered continues when the page has
// run it. The first null after the length selects the page's own script world, where the
// dispatcher was defined.
void Window::deliver_events() {
  const std::string js = events_.take();
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, &Window::on_events_delivered, this);
}

void Window::on_events_delivered(GObject* view, GAsyncResult* result, gpointer self) {
  // A script that failed (the page between documents, say) still ends this delivery.
  GError* error = nullptr;
  // The finish call has to be made even though the result is unused: it collects either a value to
  // release or an error to clear.
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
  auto* w = static_cast<Window*>(self);
  // Starts the next script only after the last has ended. 2500 small events queued together thus
  // go out as 1000, 1000 and 500.
  if (w->events_.delivered()) w->deliver_events();
}

// Builds from the inside out: web context, content manager, web view, then the window around it.
// The scheme, the signals and the bridge script have to be in place before the start page is
// loaded, so the load comes near the end.
void Window::create() {
  const AppContext& ctx = app_->context();
  // Only the first configured window is used; with none configured the defaults of WindowConfig
  // apply.
  const WindowConfig cfg = ctx.windows.empty() ? WindowConfig{} : ctx.windows.front();

  const std::string data_dir =
      (std::filesystem::path(g_get_user_data_dir()) / ctx.package.crate_name).string();
  const std::string cache_dir =
      (std::filesystem::path(g_get_user_cache_dir()) / ctx.package.crate_name).string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context_, kScheme, on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Secure keeps the scheme from being treated as mixed content; the next call allows cross-origin
  // requests to it under the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download), this);
  // The web-process extension beside the executable stops top-level navigations off the app
  // before their request leaves.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read the extension directory stays unset, and on_decide_policy alone
  // turns navigations away from the app.
  if (!ec) {
    webkit_web_context_set_web_extensions_directory(context_,
                                                    (exe.parent_path() / "web-extensions").c_str());
  }
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation), this);
  }

  ucm_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kInvokeHandler,
                                                                         nullptr);
  // The part after "::" limits the signal to messages for this one handler.
  g_signal_connect(ucm_,
                   (std::string("script-message-with-reply-received::") + kInvokeHandler).c_str(),
                   G_CALLBACK(on_invoke), this);
  // Puts a first bridge script in place. The start page's own response rotates the key again
  // before that document is used.
  rotate_key();

  // These three properties can be set only while the view is constructed, hence g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", ucm_, "is-controlled-by-automation",
                                       automation_, nullptr));
  // The page is a plain document UI: without accelerated compositing the GL stack (about 80 MB)
  // stays out of the web process. WebDriver's screenshots need the accelerated path, so an
  // automation session keeps it.
  if (!automation_) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A document restored from the back-forward cache would keep a key that is no longer valid.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_main_window = GTK_WINDOW(window_);
  gtk_window_set_title(GTK_WINDOW(window_), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), cfg.width, cfg.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), cfg.resizable);
  GdkGeometry hints{};
  int mask = 0;
  if (cfg.min_width || cfg.min_height) {
    // A side that is not configured gets a neutral value, because one flag covers both: a minimum
    // width of 640 alone gives 640 by 0, and a missing maximum becomes G_MAXINT.
    hints.min_width = cfg.min_width.value_or(0);
    hints.min_height = cfg.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (cfg.max_width || cfg.max_height) {
    hints.max_width = cfg.max_width.value_or(G_MAXINT);
    hints.max_height = cfg.max_height.value_or(G_MAXINT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask)
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GdkWindowHints(mask));
  const WindowIcon& icon = ctx.default_window_icon;
  // The pixel buffer must fit the stated size exactly, since the pixbuf reads width * 4 bytes for
  // each row. A 32 by 32 icon needs 4096 bytes; with a different count no icon is set.
  if (icon.width > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  // Made once and kept for the window's life; render_item adds the shortcuts of each new menu to
  // it.
  accels_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accels_);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end so that render_menu can later pack the menu bar from the start and have it
  // appear above the page.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

  webkit_web_view_load_uri(view_, kStartUrl);
  gtk_widget_show_all(window_);
  // Lets the page receive keys at once, without a first click.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Gives the next document its own key. The document now shown keeps the script it was started
// with; the new script takes effect at the next document start. new_page() supplies the key.
void Window::rotate_key() {
  const std::string key = app_->new_page();
  // The three texts land between single quotes in the script, so they must contain no quote,
  // backslash or line break.
  std::string source = replace_all(kBridgeScript, "@KEY@", key);
  source = replace_all(source, "@ORIGIN@", kAppOrigin);
  source = replace_all(source, "@INVOKE@", kInvokeHandler);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Removal comes first. If the old script stayed it would run first and define __APP_BRIDGE__
  // with the old key, and that property cannot be redefined.
  webkit_user_content_manager_remove_all_scripts(ucm_);
  webkit_user_content_manager_add_script(ucm_, script);
  webkit_user_script_unref(script);
}

// Answers one request for the application scheme. An address that cannot be parsed or names
// another host gets the same 404 as an unknown asset, without asking serve.
void Window::on_scheme(WebKitURISchemeRequest* req, gpointer self) {
  auto* w = static_cast<Window*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const bool own_host = parsed && g_strcmp0(g_uri_get_host(parsed), kHost) == 0;
  if (parsed) g_uri_unref(parsed);
  Response r = own_host ? serve(w->app_->context(), webkit_uri_scheme_request_get_path(req)
                                                        ? webkit_uri_scheme_request_get_path(req)
                                                        : "")
                        : Response{404, "not found", "text/plain; charset=utf-8", std::nullopt};
  // The body moves to the heap so the stream can read it without another copy; the free function
  // deletes it when the last reference to the bytes goes.
  auto* body = new std::string(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The length comes from the bytes because r.body has been moved from.
  WebKitURISchemeResponse* resp =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status),
                                        r.status == 200 ? "OK" : "Not Found");
  // With explicit headers WebKit takes the type from them, so it goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  // Set for pages only. Its nonces were written into this very body by the same serve call.
  if (r.csp) soup_message_headers_append(headers, "Content-Security-Policy", r.csp->c_str());
  webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
  // The response takes ownership of the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  // The request and response keep the references they need; these calls drop only the local ones.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Receives one posted message and passes it on with a reply object that may be answered later.
gboolean Window::on_invoke(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<Window*>(self);
  // The bridge posts a JSON string, which is taken as it is. Other values are written out as JSON,
  // and one with no JSON form gives null and so an empty message.
  gchar* raw =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  const std::string message = raw ? raw : "";
  g_free(raw);
  w->app_->handle_message(
      message, std::make_shared<ScriptReply>(reply, jsc_value_get_context(value), &w->events_));
  // TRUE tells WebKit that the reply will come through the reply object, perhaps after this
  // handler has ended.
  return TRUE;
}

// Decides what the window may show. TRUE means the decision was made here; FALSE leaves it to
// WebKit. New windows are refused, and the main document is judged when its response arrives;
// plain navigation actions and other resources take the default.
gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The one window stays the only one: a web address opens in the browser, other kinds are
    // dropped.
    if (uri && is_web_url(uri)) gtk::open_in_browser(uri);
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
    // Frames, images and other resources must not pass this point, or loading one would rotate the
    // key under the running page.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
    // Has to come before the app-address test below, so that the browser gets the unpacked address
    // and not the marker.
    if (const auto refused = refused_navigation_target(uri ? uri : "")) {
      if (is_web_url(*refused)) gtk::open_in_browser(*refused);
      webkit_policy_decision_ignore(d);
      // The web process still takes the refused address for the top frame's; a same-document
      // step sets it back to the app's, so a frame may load that address later.
      constexpr std::string_view reset = "history.replaceState(history.state, '')";
      // Runs in the shell's own script world, where changes the page made to its built-in objects
      // are not seen. No result is awaited.
      webkit_web_view_evaluate_javascript(w->view_, reset.data(), static_cast<gssize>(reset.size()),
                                          kShellWorld, nullptr, nullptr, nullptr, nullptr);
      return TRUE;
    }
    if (!uri || !is_app_url(uri)) {
      // The window shows only the app itself; web pages go to the browser.
      if (uri && is_web_url(uri)) gtk::open_in_browser(uri);
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    // A new document of the app: its bridge gets a fresh key.
    w->rotate_key();
    // The key is rotated before this, because the document-start script is injected as soon as the
    // document is accepted. Moves within a document, such as to a fragment, bring no response and
    // keep their key.
    webkit_policy_decision_use(d);
    return TRUE;
  }
  return FALSE;
}

// TRUE suppresses WebKit's error page. Failures of app addresses, or without an address, return
// FALSE and get the default handling.
gboolean Window::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) {
  // No error page in place of the app for a navigation that left it.
  return uri && !is_app_url(uri);
}

void Window::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Covers the gap between unique_destination's check and the creation of the file: if the name is
  // taken by then, the download fails and the file stays.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

gboolean Window::on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Without a configured download folder, "Downloads" in the home directory is used.
  const std::filesystem::path dir = special ? std::filesystem::path(special)
                                            : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ec;
  // The error code keeps a failure from throwing through WebKit's C code; the download then fails
  // on its own when it cannot write.
  std::filesystem::create_directories(dir, ec);
  const auto dest = unique_destination(dir, safe_download_name(suggested ? suggested : ""));
  // WebKit wants the destination as a URI, so blanks and other special characters of the name get
  // escaped here.
  gchar* uri = g_filename_to_uri(dest.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_destination(d, uri);
    g_free(uri);
  }
  LOG_INFO(logging::kApp, "download saved as " << dest.string());
  return TRUE;
}

// Describes the application to a starting WebDriver session and offers it the existing view.
// Connected only when automation was asked for.
void Window::on_automation(WebKitWebContext*, WebKitAutomationSession* s, gpointer self) {
  auto* w = static_cast<Window*>(self);
  const PackageInfo& pkg = w->app_->context().package;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, pkg.crate_name.c_str());
  webkit_application_info_set_version(info, pkg.version.major, pkg.version.minor,
                                      pkg.version.patch);
  webkit_automation_session_set_application_info(s, info);
  webkit_application_info_unref(info);
  g_signal_connect(s, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* Window::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The app has one window; every session drives it.
  return static_cast<Window*>(self)->view_;
}

void Window::on_close(WebKitWebView*, gpointer self) { static_cast<Window*>(self)->app_->exit(0); }

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Window*>(self)->app_->exit(0);
  // TRUE stops GTK from destroying the window; ending the program is left to app_->exit.
  return TRUE;
}

// Runs a chosen menu entry. Entries with an id of their own go to the application, quit and close
// both exit, and the rest are looked up as editing commands for the page.
void Window::on_menu_item(GtkMenuItem* widget, gpointer self) {
  auto* w = static_cast<Window*>(self);
  auto* item = static_cast<MenuItem*>(g_object_get_data(G_OBJECT(widget), "menu-item"));
  if (!item) return;
  const struct {
    Predefined action;
    const char* command;
  } editing[] = {{Predefined::Undo, WEBKIT_EDITING_COMMAND_UNDO},
                 {Predefined::Redo, WEBKIT_EDITING_COMMAND_REDO},
                 {Predefined::Cut, WEBKIT_EDITING_COMMAND_CUT},
                 {Predefined::Copy, WEBKIT_EDITING_COMMAND_COPY},
                 {Predefined::Paste, WEBKIT_EDITING_COMMAND_PASTE},
                 {Predefined::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  switch (item->predefined) {
    case Predefined::None:
      w->app_->menu_activated(item->id);
      return;
    case Predefined::Quit:
    case Predefined::CloseWindow:
      w->app_->exit(0);
      return;
    default:
      // A predefined action that is not in the table does nothing.
      for (const auto& e : editing) {
        if (e.action == item->predefined)
          webkit_web_view_execute_editing_command(w->view_, e.command);
      }
  }
}

// Builds the widget for one entry and calls itself for the children of a submenu. Separators
// return early, as they have no label, action or state.
GtkWidget* Window::render_item(const std::shared_ptr<MenuItem>& item) {
  if (item->kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(item->text).c_str());
  gtk_widget_set_sensitive(widget, item->enabled);
  // The widget gets only a raw pointer to the item below; this shared reference keeps that pointer
  // valid until the next render_menu.
  rendered_.push_back(item);
  if (item->kind == MenuItem::Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    for (const auto& child : item->items)
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), render_item(child));
    // A submenu returns without an activate handler, since opening it is not a command.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
    return widget;
  }
  g_object_set_data(G_OBJECT(widget), "menu-item", item.get());
  g_signal_connect(widget, "activate", G_CALLBACK(on_menu_item), this);
  if (!item->accelerator.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(item->accelerator.c_str(), &key, &mods);
    // An accelerator text that cannot be parsed leaves key at 0; the entry then works without a
    // shortcut.
    if (key) gtk_widget_add_accelerator(widget, "activate", accels_, key, mods, GTK_ACCEL_VISIBLE);
  }
  return widget;
}

void Window::render_menu(const Menu& menu) {
  // Before create() there is no box to put a menu bar in, so the call does nothing.
  if (!box_) return;
  // The old widgets go before rendered_ is cleared, because they hold raw pointers to the items it
  // keeps alive.
  if (menubar_) gtk_widget_destroy(menubar_);
  rendered_.clear();
  menubar_ = gtk_menu_bar_new();
  for (const auto& item : menu.items)
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar_), render_item(item));
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  // create() showed only the widgets present at that time, so a later menu bar has to be shown
  // itself.
  gtk_widget_show_all(menubar_);
}

}  // namespace

namespace gtk {

GtkWindow* main_window() { return g_main_window; }

// Queues fn for the main loop, from whichever thread calls. It does not run inside this call, even
// on the main thread, and waits until gtk_main is running. Functions queued one after another run
// in that order, as they share one priority.
void on_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), drop_fn);
}

bool open_in_browser(const std::string& url, std::string* error) {
  // The address is a single argument and no shell is involved, so characters such as "&" or ";" in
  // it have no special meaning.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GError* err = nullptr;
  const gboolean ok = g_spawn_async(nullptr, argv, nullptr,
                                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                    nullptr, nullptr, nullptr, &err);
  if (!ok) {
    // Set only when xdg-open could not be started; how xdg-open itself ends is not looked at. The
    // caller may pass null for `error`.
    if (error) *error = err->message;
    g_error_free(err);
  }
  return ok;
}

}  // namespace gtk

// Starts the application and stays in the main loop. Failures before the window exists return 101;
// from then on the process ends through exit_now, so a normal run does not return to the caller.
int run(Builder builder, AppContext ctx) {
  const auto argv = process_arguments();
  const bool automation = std::find(argv.begin(), argv.end(), "--automation") != argv.end();
  g_set_prgname(ctx.package.crate_name.c_str());
  g_set_application_name(ctx.product_name.c_str());
  // Plugins first: a second launch hands its links to the running instance and ends there,
  // display or not.
  auto built = builder.build(std::move(ctx));
  if (!built) {
    std::fprintf(stderr, "error while running the application: %s\n", built.error().c_str());
    return 101;
  }
  // Without acceleration the DMA-BUF renderer only costs memory (about 5 MiB measured); a
  // WebDriver session keeps the accelerated path for its screenshots. A value already set wins.
  if (!automation) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    return 101;
  }
  AppHandle app = std::move(built.value());
  auto window = std::make_shared<Window>(app, automation);
  window->create();
  // Attached only after create(), so that events and menus sent to the backend find a view and a
  // box. It precedes the setup hook, which may already use them.
  app->attach_backend(window);

  if (const auto& setup = builder.setup_fn()) {
    auto ok = setup(*app);
    if (!ok) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                   ok.error().c_str());
      exit_now(101);
    }
  }
  // Plugins are told last, once the window exists and setup has succeeded.
  for (const auto& p : app->plugins()) p->ready(*app);
  // Work queued with on_main during start-up begins to run here.
  gtk_main();
  exit_now(0);
}

}  // namespace framework
