// servers_proxy_request: one HTTP request to a preview server on the loopback interface.
#include <curl/curl.h>

#include <algorithm>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <limits>
#include <thread>

#include "commands/servers.hpp"
#include "core/channel.hpp"
#include "core/utf8.hpp"
#include "framework/curl_global.hpp"
#include "links/url.hpp"

namespace servers {

namespace {

void append_hex_escape(std::string& out, std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
  out += buf;
}

// Code points that would not show as themselves: controls, separators and invisible format
// characters.
bool invisible(std::uint32_t cp) {
  // Among these are the soft hyphen (0xad), zero-width characters (from 0x200b), direction
  // controls (up to 0x202e) and the byte order mark (0xfeff). Printed raw, they could hide or
  // reorder parts of an error message.
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0xad || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff;
}

// Decodes one UTF-8 sequence of valid text at `i`, advancing `i`.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte gives the length, and the mask strips its length bits: for 0xc3 0xa9 the length
  // is 2, the mask 0x1f, and (3 << 6) | 0x29 = 0xe9.
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
  // A sequence cut off by the end of the text is taken as a single byte, so nothing past the end
  // is read.
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? b : b & (0xff >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += len;
  return cp;
}

// The characters HTTP allows in methods and header names. The cast matters because isalnum is
// undefined for negative char values.
bool is_tchar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

bool header_value_ok(std::string_view v) {
  // The explicit length of 3 keeps the NUL in the set. A line break in a value would start another
  // header line, and a NUL would cut the value short at c_str().
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool visible_ascii(std::string_view v) {
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (b != 9 && (b < 32 || b > 126)) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The end is also stripped of CR and LF, since curl hands over header lines with their line
// ending.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Both curl callbacks fill this through their user pointer. The body is collected raw because a
// chunk can end in the middle of a UTF-8 sequence; decoding waits until it is complete.
struct Exchange {
  ProxyReply reply;
  std::string raw_body;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Exchange*>(user)->raw_body.append(data, size * n);
  // Any other count would make curl abort the transfer.
  return size * n;
}

// Keeps the headers of the last response head only (interim 1xx heads come first).
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    ex->reply.headers = json::object();
  } else if (!line.empty() && line.front() != ' ' && line.front() != '\t') {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      std::string_view value = trim(line.substr(colon + 1));
      // Names are lowercased, so of a header repeated in any casing the last value stays. A value
      // with bytes outside tab and printable ASCII is kept as an empty string, so its name still
      // shows.
      ex->reply.headers[lower(line.substr(0, colon))] =
          visible_ascii(value) ? std::string(value) : std::string();
    }
  }
  return size * n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The name must be passed in lower case, since only the given headers are lowered for the
// comparison.
bool has_header(const std::optional<Headers>& headers, std::string_view name) {
  if (!headers) return false;
  for (const auto& [k, v] : *headers) {
    if (lower(k) == name) return true;
  }
  return false;
}

// The request headers as given, and the removal of the ones the client would add by itself.
Expected<curl_slist*, std::string> request_headers(const std::optional<Headers>& headers) {
  // The caller owns the returned list; the error paths free it here. Null is a valid empty list
  // for curl_slist_append.
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  if (headers) {
    for (const auto& [name, value] : *headers) {
      if (!is_token(name)) {
        curl_slist_free_all(list);
        return unexpected(std::string("invalid HTTP header name"));
      }
      if (!header_value_ok(value)) {
        curl_slist_free_all(list);
        return unexpected("invalid value for HTTP header " + name);
      }
      // "Name;" is how the client is told to send a header with an empty value.
      add(value.empty() ? name + ";" : name + ": " + value);
    }
  }
  // A name followed by a bare colon tells curl to leave its own header out. Without this, a
  // request with a body would be labelled as form data. A header the caller supplied is not
  // touched.
  for (const char* own : {"accept", "content-type", "expect"}) {
    if (!has_header(headers, own)) add(std::string(own) + ":");
  }
  return list;
}

}  // namespace

std::string to_str(std::string_view path) {
  static constexpr std::pair<std::uint32_t, std::string_view> kEscapes[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {0, "\\0"}};
  std::string out = "\"";
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t start = i;
    const std::uint32_t cp = next_code_point(path, i);
    const auto* esc = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                   [cp](const auto& e) { return e.first == cp; });
    if (esc != std::end(kEscapes)) {
      out += esc->second;
    } else if (invisible(cp)) {
      append_hex_escape(out, cp);
    } else {
      out += path.substr(start, i - start);
    }
  }
  out += '"';
  return out;
}

Expected<std::string, std::string> build_upstream_url(std::uint16_t port, std::string_view path) {
  if (path.empty() || path.front() != '/' || path.starts_with("//")) {
    return unexpected("invalid proxy path (must be an absolute loopback path, not an authority): " +
                      to_str(path));
  }
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  // Resolving a reference that starts with one "/" against "http://<authority>/": a second
  // slash or backslash (a backslash is a slash in http URLs) makes the rest an authority of
  // its own; otherwise the reference is the path (with query and fragment) on the base's host.
  std::string target;
  if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) {
    target = "http://" + std::string(path.substr(2));
  } else {
    target = "http://" + authority + std::string(path);
  }
  Expected<url::Url, url::ParseError> parsed = url::Url::parse(target);
  if (!parsed) return unexpected(std::string(url::describe(parsed.error())));
  const url::Url& u = parsed.value();
  // An http URL without a port means 80, so an absent port matches an upstream port of 80.
  const std::uint16_t effective = u.port().value_or(80);
  if (u.scheme() != "http" || u.host() != std::optional<std::string_view>("127.0.0.1") ||
      effective != port) {
    return unexpected("proxy path escaped loopback: " + to_str(path));
  }
  // Returns the parsed URL's own text rather than the target string, so what is requested is what
  // was just checked.
  return u.href();
}

// Fails only when the exchange itself does; a 404 or a redirect is an ordinary reply with its
// status.
Expected<ProxyReply, std::string> do_proxy_request(const std::string& target,
                                                   const std::string& method,
                                                   const std::optional<Headers>& headers,
                                                   const std::optional<std::string>& body) {
  if (!framework::curl_global_ready()) {
    return unexpected(std::string("cannot initialise the HTTP client"));
  }
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return unexpected(std::string("cannot create an HTTP client"));
  Expected<curl_slist*, std::string> list = request_headers(headers);
  if (!list) return unexpected(std::move(list.error()));
  // curl keeps a pointer to the list without copying it, so the list has to live until the
  // transfer is over.
  std::unique_ptr<curl_slist, SlistFree> header_list(list.value());

  // The fragment is never sent.
  const std::string url = target.substr(0, target.find('#'));
  Exchange ex;
  // Starts empty, so that a failure for which curl writes no message can be told apart below.
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // proxies named by the environment are ignored
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from rewriting dot segments, so the path goes out as build_upstream_url returned
  // it.
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  // The exchange runs on a thread of its own, and curl must not use signals in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The client's built-in connect time-out is lifted too: the call waits as long as it takes.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::numeric_limits<long>::max());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  if (body) {
    // With the size given, curl does not look for a terminating NUL, so bodies may contain NUL
    // bytes. The data is not copied and must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
  }
  // HEAD needs NOBODY, or curl would wait for a body that never comes. A GET with a body needs its
  // method named, because setting POSTFIELDS has turned the request into a POST.
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.reply.status);
  // Invalid UTF-8 has to be replaced, since the body becomes a JSON string.
  ex.reply.body = utf8::decode_lossy(ex.raw_body);
  return std::move(ex.reply);
}

namespace {

using ProxyOutcome = Expected<ProxyReply, std::string>;

json reply_json(ProxyReply reply) {
  return json{{"status", reply.status},
              {"headers", std::move(reply.headers)},
              {"body", std::move(reply.body)}};
}

}  // namespace

asio::awaitable<CommandResult> servers_proxy_request(Previews previews, std::string generation_id,
                                                     std::string method, std::string path,
                                                     std::optional<Headers> headers,
                                                     std::optional<std::string> body) {
  // An entry alone is not enough, as it outlives a stop of its server; the port must also be live.
  // All checks come before the thread is started, so a refused request sends nothing.
  std::optional<ExposureEntry> entry = previews.registry->get(generation_id);
  if (!entry) co_return unexpected("no registry entry for " + generation_id);
  if (!previews.ports->live(entry->upstream_port)) {
    co_return unexpected("port " + std::to_string(entry->upstream_port) + " of " + generation_id +
                         " is not a running preview server's");
  }
  Expected<std::string, std::string> target = build_upstream_url(entry->upstream_port, path);
  if (!target) co_return unexpected(std::move(target.error()));
  // The method is written into the request line, where a space or line break would change the
  // request.
  if (!is_token(method)) co_return unexpected(std::string("invalid HTTP method"));

  // The exchange blocks, and may last as long as the server takes: it runs on a thread of its
  // own, so no runtime thread waits on it.
  std::pair<chan::Sender<ProxyOutcome>, chan::Receiver<ProxyOutcome>> done =
      chan::make_channel<ProxyOutcome>(1);
  // The detached thread may outlive this coroutine, so it owns everything it uses, moved into the
  // closure. It sends a single outcome, for which a capacity of one is enough.
  std::thread([tx = std::move(done.first), url = std::move(target.value()),
               method = std::move(method), headers = std::move(headers),
               body = std::move(body)]() mutable {
    ProxyOutcome outcome = do_proxy_request(url, method, headers, body);
    tx.try_send(outcome);
  }).detach();
  std::optional<ProxyOutcome> outcome = co_await done.second.async_receive(asio::use_awaitable);
  if (!outcome) co_return unexpected(std::string("the HTTP exchange ended without an answer"));
  if (!outcome->has_value()) co_return unexpected(std::move(outcome->error()));
  co_return reply_json(std::move(outcome->value()));
}

}  // namespace servers
