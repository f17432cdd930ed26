// The floor for the app's figures: the least a WebKitGTK window takes on this machine. One
// window, hardware acceleration off, a tiny page from a string whose script posts messages to a
// script-message handler with reply.
//   floor_window           posts one message, prints "answered" on stderr when it arrives and
//                          stays open (for memory figures) until it is ended
//   floor_window loop N    N round trips through the message handler, N through a POST to the
//                          window's own scheme answered by its handler, then 20 N messages with
//                          32 in flight; prints the figures as one JSON line and exits
//   floor_window page N F  the page runs the measuring function in file F (its source text,
//                          called as f(N, 32, 20 N, call) with call posting one message) and
//                          prints the JSON it resolves to: timed in the page, as the app is
// In loop mode round trips are timed here, between consecutive arrivals: the page sends the
// next message as the answer to the last one arrives. FLOOR_ACCELERATED=1 keeps WebKit's
// default hardware acceleration, as the app has it under WebDriver.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><title>floor</title><script>"
    "const n = %d;"
    "const post = (m) => window.webkit.messageHandlers.floor.postMessage(m);"
    "(async () => {"
    "  if (!n) { await post('start'); return; }"
    "  for (let i = 0; i <= n; i++) await post('message');"
    "  await post('scheme');"
    "  for (let i = 0; i <= n; i++) await (await fetch('/invoke', {method: 'POST', body: "
    "'x'})).text();"
    "  await post('parallel');"
    "  let rest = 20 * n;"
    "  await Promise.all(Array.from({length: 32}, async () => { while (rest-- > 0) await "
    "post('p'); }));"
    "  await post('done');"
    "})();"
    "</script>";

typedef struct {
  gint64* at;
  int len;
} Arrivals;

static Arrivals message_arrivals, scheme_arrivals, parallel_arrivals;
static Arrivals* current = &message_arrivals;
static int page_timed;  // page mode: the page times itself, nothing is recorded here

static void arrive(Arrivals* a) { a->at[a->len++] = g_get_monotonic_time(); }

static int by_value(const void* x, const void* y) {
  const gint64 a = *(const gint64*)x, b = *(const gint64*)y;
  return (a > b) - (a < b);
}

// Median and 99th percentile of the gaps between consecutive arrivals, in milliseconds.
static void gaps(const Arrivals* a, double* median, double* p99) {
  const int n = a->len - 1;
  gint64* d = g_new(gint64, n);
  for (int i = 0; i < n; i++) d[i] = a->at[i + 1] - a->at[i];
  qsort(d, (size_t)n, sizeof *d, by_value);
  *median = (double)d[n / 2] / 1000.0;
  *p99 = (double)d[n * 99 / 100] / 1000.0;
  g_free(d);
}

static void report(void) {
  double mm, mp, sm, sp;
  gaps(&message_arrivals, &mm, &mp);
  gaps(&scheme_arrivals, &sm, &sp);
  const Arrivals* p = &parallel_arrivals;
  const double seconds = (double)(p->at[p->len - 1] - p->at[0]) / 1e6;
  printf(
      "{\"message_median_ms\":%.4f,\"message_p99_ms\":%.4f,\"scheme_median_ms\":%.4f,"
      "\"scheme_p99_ms\":%.4f,\"calls_per_s_32_in_flight\":%.0f}\n",
      mm, mp, sm, sp, (p->len - 1) / seconds);
  fflush(stdout);
}

static gboolean on_message(WebKitUserContentManager* ucm, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)ucm;
  (void)data;
  char* text = jsc_value_to_string(value);
  if (strncmp(text, "result:", 7) == 0) {
    printf("%s\n", text + 7);
    fflush(stdout);
    gtk_main_quit();
  } else if (strcmp(text, "start") == 0) {
    fprintf(stderr, "answered\n");
  } else if (strcmp(text, "scheme") == 0) {
    current = &scheme_arrivals;
  } else if (strcmp(text, "parallel") == 0) {
    current = &parallel_arrivals;
  } else if (strcmp(text, "done") == 0) {
    report();
    gtk_main_quit();
  } else if (!page_timed && current != &scheme_arrivals) {
    arrive(current);
  }
  g_free(text);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  arrive(&scheme_arrivals);
  static const char body[] = "{\"ok\":true}";
  GInputStream* stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static const char* kMeasuredPage =
    "<!doctype html><title>floor</title><script>"
    "const post = (m) => window.webkit.messageHandlers.floor.postMessage(m);"
    "(%s)(%d, 32, %d, () => post('m')).then((r) => post('result:' + JSON.stringify(r)));"
    "</script>";

int main(int argc, char** argv) {
  const int measured = argc > 3 && strcmp(argv[1], "page") == 0;
  page_timed = measured;
  const int n = argc > 2 && (strcmp(argv[1], "loop") == 0 || measured) ? atoi(argv[2]) : 0;
  char* measure = NULL;
  if (measured && !g_file_get_contents(argv[3], &measure, NULL, NULL)) {
    fprintf(stderr, "floor_window: cannot read %s\n", argv[3]);
    return 2;
  }
  gtk_init(&argc, &argv);
  if (n > 0) {
    message_arrivals.at = g_new(gint64, n + 1);
    scheme_arrivals.at = g_new(gint64, n + 1);
    parallel_arrivals.at = g_new(gint64, 20 * n);
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", on_scheme, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", ucm, NULL));
  const char* accelerated = g_getenv("FLOOR_ACCELERATED");
  if (!accelerated || strcmp(accelerated, "1") != 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  char* page =
      measured ? g_strdup_printf(kMeasuredPage, measure, n, 20 * n) : g_strdup_printf(kPage, n);
  g_free(measure);
  webkit_web_view_load_html(view, page, "floor://localhost/");
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
