/*
 * Performs HTTP requests for plugin commands in separate steps that share one FetchRequest, found
 * by its resource id. "fetch" validates the arguments, stores the request and returns the id.
 * "fetch_send" runs the exchange on its own thread and replies with status and headers, leaving
 * the body in the request. "fetch_read_body" then hands over the body and closes the resource.
 * "fetch_cancel" only raises a flag that the running transfer polls.
 */
#include "framework/http_fetch.hpp"

#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "framework/command_args.hpp"
#include "framework/curl_global.hpp"

namespace framework {

namespace {

// Outlives a single command: later commands look it up by id while the sending thread works on it.
// The two flags are atomic because command code and that thread can touch them at once.
struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  ScopeValues scope;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> started{false};
  std::string response_body;
};

// Response head of one hop. The header callback fills the text and headers; the numeric status
// comes from curl after the transfer.
struct Received {
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  const auto e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Received*>(user);
  std::string line(data, size * n);
  // curl passes every header block through here, including interim ones such as 100 Continue. A
  // new status line therefore drops what came before, leaving only the last block. In "HTTP/1.1
  // 404 Not Found" the text after the second space, "Not Found", is kept; a line without a second
  // space gives an empty text.
  if (line.rfind("HTTP/", 0) == 0) {
    r->headers.clear();
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    r->status_text = sp2 == std::string::npos ? "" : trim(line.substr(sp2 + 1));
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    r->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  // Returning any other count would make curl abort the transfer, so lines without a colon, like
  // the blank one ending the block, are still reported as consumed.
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// curl calls this regularly during a transfer, and a non-zero result aborts it. This is how a
// cancel reaches a blocked curl_easy_perform.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<FetchRequest*>(user)->cancelled.load() ? 1 : 0;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Follows redirects itself instead of leaving it to curl, so that each new URL passes the scope
// check before it is contacted. Every hop uses a fresh handle and fresh buffers, so the bodies of
// redirect responses are discarded.
Expected<json, std::string> perform(FetchRequest& req) {
  std::string url = req.url;
  std::string method = req.method;
  std::string body = req.body;
  for (int hop = 0;; ++hop) {
    auto allowed = check_url_scope(req.scope, url);
    if (!allowed) return unexpected(allowed.error());
    if (!curl_global_ready()) return unexpected(std::string("cannot initialise the HTTP client"));
    CURL* curl = curl_easy_init();
    if (!curl) return unexpected(std::string("cannot start an HTTP request"));
    Received got;
    std::string data;
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : req.headers)
      headers = curl_slist_append(headers, (k + ": " + v).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Sets the verb explicitly, since the POSTFIELDS option below would otherwise turn a PUT or
    // PATCH into a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Without this curl would wait for a body that a HEAD response never sends.
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      // curl keeps this pointer without copying, so body must stay unchanged until the transfer
      // ends. The explicit size lets it contain zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &got);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &data);
    // The progress callback is off by default; without this line cancelling would not interrupt a
    // transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &req);
    // Keeps curl from using signals for timeouts, which is needed because this runs off the main
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    const CURLcode rc = curl_easy_perform(curl);
    char* effective = nullptr;
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &got.status);
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // Both strings belong to the handle, so they are copied before the cleanup below.
    const std::string final_url = effective ? effective : url;
    const std::string next = location ? location : "";
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Tested before rc, because a cancelled transfer also ends with a curl error and would
    // otherwise be reported with curl's wording.
    if (req.cancelled.load()) return unexpected(std::string("request cancelled"));
    if (rc != CURLE_OK) return unexpected(std::string(curl_easy_strerror(rc)));
    if (is_redirect(got.status) && !next.empty()) {
      // Hops 0 to 19 may each redirect, so 20 redirects are followed and the 21st fails.
      if (hop >= 20) return unexpected(std::string("too many redirects"));
      // A POST answered with 302 continues as a GET without a body, while 307 and 308 repeat the
      // method and body. A PUT is rewritten only by 303.
      if (got.status == 303 || ((got.status == 301 || got.status == 302) && method == "POST")) {
        method = method == "HEAD" ? "HEAD" : "GET";
        body.clear();
      }
      url = next;
      continue;
    }
    req.response_body = std::move(data);
    json hdrs = json::array();
    for (const auto& [k, v] : got.headers) hdrs.push_back(json::array({k, v}));
    return json{{"status", got.status},
                {"statusText", got.status_text},
                {"headers", hdrs},
                {"url", final_url}};
  }
}

class HttpPlugin : public Plugin {
 public:
  std::string name() const override { return "http"; }

  bool invoke(std::string_view command, Invoke& inv) override {
    if (command == "fetch") {
      fetch(inv);
    } else if (command == "fetch_send") {
      send(inv);
    } else if (command == "fetch_read_body" || command == "fetch_cancel_body" ||
               command == "fetch_cancel") {
      auto rid = args::u64(inv, "rid");
      // The comma expression rejects and still returns true, since the command was recognised;
      // false is kept for unknown commands.
      if (!rid) return inv.reply.reject(json(rid.error())), true;
      auto req = inv.app->resource<FetchRequest>(*rid);
      if (!req) return inv.reply.reject(json("no such request: " + std::to_string(*rid))), true;
      if (command == "fetch_cancel") {
        // The resource stays open here, unlike for the two body commands, which close it.
        req->cancelled = true;
        inv.reply.resolve(nullptr);
        return true;
      }
      json bytes = json::array();
      if (command == "fetch_read_body") {
        // Iterating as unsigned char makes byte 0xFF the number 255 rather than -1 where char is
        // signed.
        for (unsigned char c : req->response_body) bytes.push_back(c);
      }
      inv.app->close_resource(*rid);
      inv.reply.resolve(command == "fetch_read_body" ? bytes : json(nullptr));
    } else {
      return false;
    }
    return true;
  }

 private:
  static void fetch(Invoke& inv) {
    auto method = args::opt_text(inv, "method");
    if (!method) return inv.reply.reject(json(method.error()));
    auto url = args::text(inv, "url");
    if (!url) return inv.reply.reject(json(url.error()));
    auto headers = args::opt_value(inv, "headers");
    if (!headers) return inv.reply.reject(json(headers.error()));
    auto body = args::opt_text(inv, "body");
    if (!body) return inv.reply.reject(json(body.error()));
    auto bytes = args::opt_bytes(inv, "bodyBytes");
    if (!bytes) return inv.reply.reject(json(bytes.error()));
    auto req = std::make_shared<FetchRequest>();
    req->scope = inv.app->context().authority.scope_of(inv.acl);
    // Refuses a disallowed URL before a resource exists. perform checks again with the same stored
    // scope, which also covers redirect targets.
    auto allowed = check_url_scope(req->scope, *url);
    if (!allowed) return inv.reply.reject(json(allowed.error()));
    if (*headers) {
      // text_pairs reads a named member of an object, so the bare value is wrapped under the key
      // it expects.
      json wrapped{{"headers", **headers}};
      auto pairs = args::text_pairs(args::Source(inv.name, wrapped), "headers");
      if (!pairs) return inv.reply.reject(json(pairs.error()));
      req->headers = std::move(*pairs);
    }
    req->method = method->value_or("GET");
    req->url = *url;
    if (*body) req->body = **body;
    // Runs after the text body, so "bodyBytes" wins when both are given.
    if (*bytes) req->body.assign((*bytes)->begin(), (*bytes)->end());
    inv.reply.resolve(inv.app->add_resource(req));
  }

  static void send(Invoke& inv) {
    auto rid = args::u64(inv, "rid");
    if (!rid) return inv.reply.reject(json(rid.error()));
    auto req = inv.app->resource<FetchRequest>(*rid);
    if (!req) return inv.reply.reject(json("no such request: " + std::to_string(*rid)));
    // The atomic exchange lets just the first send through, even if two arrive together, so each
    // request is performed at most once.
    if (req->started.exchange(true))
      return inv.reply.reject(json(std::string("request already sent")));
    // The detached thread outlives this call, so the reply and id are taken out of inv, which is
    // only a reference.
    auto reply = std::make_shared<Reply>(std::move(inv.reply));
    const std::uint64_t id = *rid;
    // The exchange blocks for as long as the server takes: on a thread of its own, so the
    // command tasks' worker never waits on it.
    std::thread([req, reply, id] {
      auto out = perform(*req);
      if (out) out.value()["rid"] = id;
      reply->send(out);
    }).detach();
  }
};

}  // namespace

std::shared_ptr<Plugin> http_plugin() { return std::make_shared<HttpPlugin>(); }

}  // namespace framework
