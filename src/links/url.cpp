/*
 * Turns URL text into normalised components and back, following the URL Standard's parser for
 * input without a base URL. `Parser::run` cleans the input, reads the scheme, then walks one index
 * through a state machine that writes straight into a `Url`; hosts are cut out as stretches of the
 * input and handed to `parse_host`, which picks the IPv6, opaque, IPv4 or domain reading. Byte
 * sets decide what is escaped and where a run ends, so they must agree with the delimiters the
 * states test. `href` joins the stored parts, and `parse_form_urlencoded` works separately, on a
 * query text.
 */
#include "links/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstring>

#include "core/utf8.hpp"

namespace url {

namespace {

// Lies outside 0 to 255, so the end of the input can't be mistaken for a byte, NUL included, once
// bytes are read as unsigned.
constexpr int kEof = -1;

using ByteSet = std::array<bool, 256>;

constexpr ByteSet c0_control_set() {
  ByteSet s{};
  for (int i = 0; i < 256; ++i) s[i] = i < 0x20 || i > 0x7E;
  return s;
}

constexpr ByteSet with(ByteSet s, std::string_view chars) {
  for (char c : chars) s[static_cast<unsigned char>(c)] = true;
  return s;
}

// The percent-encode sets; every byte of a non-ASCII character is in all of them, so encoding
// UTF-8 text byte by byte gives the standard's UTF-8 percent-encoding.
constexpr ByteSet kC0Control = c0_control_set();
constexpr ByteSet kFragmentSet = with(kC0Control, " \"<>`");
constexpr ByteSet kQuerySet = with(kC0Control, " \"#<>");
// Only special schemes escape the apostrophe in a query: `a='b'` becomes `a=%27b%27` under https
// and stays as it is under velquor.
constexpr ByteSet kSpecialQuerySet = with(kQuerySet, "'");
constexpr ByteSet kPathSet = with(kQuerySet, "?`{}");
constexpr ByteSet kUserinfoSet = with(kPathSet, "/:;=@[\\]^|");

// The first character is NUL, so the length has to come from sizeof less the terminator; a view
// built from the bare pointer would be empty.
constexpr char kForbiddenHostChars[] = "\0\t\n\r #/:<>?@[\\]^|";
constexpr ByteSet kForbiddenHost =
    with(ByteSet{}, std::string_view(kForbiddenHostChars, sizeof(kForbiddenHostChars) - 1));
constexpr ByteSet forbidden_domain_set() {
  // Domains are checked after percent-decoding, so a "%" still there is refused; an opaque host
  // keeps its escapes and is checked against the smaller set.
  ByteSet s = with(kForbiddenHost, "%\x7F");
  for (int i = 0; i < 0x20; ++i) s[i] = true;
  return s;
}
constexpr ByteSet kForbiddenDomain = forbidden_domain_set();

constexpr char kHexUpper[] = "0123456789ABCDEF";

void append_encoded(std::string& out, unsigned char c, const ByteSet& set) {
  if (set[c]) {
    const char esc[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 15]};
    out.append(esc, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

void append_encoded(std::string& out, std::string_view text, const ByteSet& set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

constexpr ByteSet kQueryStop = with(ByteSet{}, "#");
constexpr ByteSet kFragmentStop = ByteSet{};
constexpr ByteSet kOpaquePathStop = with(ByteSet{}, "?#");
constexpr ByteSet kPathStop = with(ByteSet{}, "/?#");
constexpr ByteSet kSpecialPathStop = with(kPathStop, "\\");

// Appends the run of bytes from `p` up to the first byte of `stop` (or the end), encoding the
// bytes of `set`, and gives the index of the last byte taken. Runs that need no escapes are
// copied whole; this is where most of the parse time goes.
std::ptrdiff_t append_run(std::string& out, std::string_view in, std::ptrdiff_t p,
                          const ByteSet& stop, const ByteSet& set) {
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  // `plain` marks the start of the bytes not copied yet. For "ab c" with the path set, "ab" is
  // flushed at the space, "%20" is added, and "c" goes out after the loop.
  std::ptrdiff_t plain = p;
  for (; p < n; ++p) {
    const auto c = static_cast<unsigned char>(in[p]);
    if (stop[c]) break;
    if (set[c]) {
      out.append(in.data() + plain, p - plain);
      append_encoded(out, c, set);
      plain = p + 1;
    }
  }
  out.append(in.data() + plain, p - plain);
  // The last byte taken, not the next one, because the loop in `run` adds one itself. The first
  // byte must not be a stop byte: nothing would be consumed and that loop would stay on the same
  // index, so the stop sets have to match the delimiters each state handles itself.
  return p - 1;
}

bool is_ascii(std::string_view s) {
  // Only the top bit of each byte matters, so eight bytes are OR-ed at a time; memcpy avoids an
  // unaligned read. Tail bytes land in the lowest byte, which the mask covers too.
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    high |= word;
  }
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  const int l = c | 0x20;
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Escaped dots count as dots. The path set doesn't escape "%", so "%2E" reaches this test as it
// was written.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// An IPv4 part: decimal, octal after "0", hexadecimal after "0x". Values past 2^32 saturate,
// which is enough to refuse them.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  // An empty part, as in "1..2", is no number. A lone "0" stays decimal, "0x" with no digits after
  // it is 0, and "08" fails since 8 is no octal digit.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = radix == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * radix + d;
    // The cap is beyond each range limit in `parse_ipv4`, and 16 times the cap still fits in 64
    // bits, so a long digit string can't wrap round to a small value.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;
  }
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // All digits is enough even when the number is invalid: "1.09" counts here and then fails in
  // `parse_ipv4`, so it is reported as a bad IPv4 address and isn't taken for a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Tested before the part is stored, so a fifth part fails instead of overrunning `numbers`.
    if (count == 4) return std::nullopt;
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills the bytes that the others leave: with two parts it must be below 2^24.
  // "1.2" passes and gives 2 + (1 << 24), written back as 1.0.0.2.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t v = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(v);
}

void append_ipv4(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((v >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // The piece index just after the "::", which counts as one piece while reading and is widened
  // after the loop. A second "::" is refused because this is already set.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < in.size() ? static_cast<int>(in[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number of an embedded IPv4 address, so
      // the index goes back and they are read again. The address takes two pieces, hence the limit
      // of 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          // -1 means no digit yet, and 0 refuses a further digit, so "01" fails. The 255 check
          // inside the loop also keeps long digit runs from overflowing.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a piece: 192 and 168 make 192 * 256 + 168 = 0xC0A8. The piece
        // index moves on after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Pieces after the "::" are moved to the end and zeros fill the gap. For "::1", `compress` is
    // 1 and one piece follows it, so address[1] and address[7] are swapped, giving seven zeros and
    // then 1.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // Strictly greater keeps the first of equal runs, and starting from 1 leaves a lone zero piece
    // written as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHexLower[] = "0123456789abcdef";
  out += '[';
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before has already written its own colon, so one more makes "::"; at the start
      // there is none and both are needed.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (a[i] >> shift) & 15;
      if (d || started || shift == 0) {
        out += kHexLower[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
}

// A domain needs IDNA processing only when it holds non-ASCII text or a label that claims to
// be punycode; otherwise lower-casing is all the processing does.
bool needs_idna(std::string_view domain) {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    if (label_start && i + 4 <= domain.size() && iequals(domain.substr(i, 4), "xn--")) return true;
    label_start = c == '.';
  }
  return false;
}

// UTS #46 processing as the URL Standard asks for it: non-transitional, bidi and joiner checks,
// no STD3 rules, and neither hyphen placement nor DNS lengths checked.
const UIDNA* uts46() {
  // Opened once, on first use; the language makes concurrent first callers wait for it. A failure
  // is kept as null too, so later calls don't try again.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (!needs_idna(domain)) {
    std::string out(domain);
    for (char& c : out) c = to_lower(c);
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // A first guess at the size. On overflow ICU reports the length it needs, so the second attempt
  // gets that much and one byte for a terminator.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::string_view describe(ParseError error) {
  switch (error) {
    case ParseError::MissingScheme:
      return "relative URL without a base";
    case ParseError::MissingHost:
      return "empty host";
    case ParseError::InvalidHostCodePoint:
      return "invalid character in host";
    case ParseError::InvalidDomain:
      return "invalid domain name";
    case ParseError::InvalidIpv4:
      return "invalid IPv4 address";
    case ParseError::InvalidIpv6:
      return "invalid IPv6 address";
    case ParseError::InvalidPort:
      return "invalid port number";
    case ParseError::PortOutOfRange:
      return "port number out of range";
  }
  return "invalid URL";
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(host_);
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return std::string_view(query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(fragment_);
}

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
              query_.size() + fragment_.size() + 16);
  out += scheme_;
  out += ':';
  if (has_host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without this, a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  out += path_;
  if (has_query_) {
    out += '?';
    out += query_;
  }
  if (has_fragment_) {
    out += '#';
    out += fragment_;
  }
  return out;
}

class Parser {
 public:
  static Expected<Url, ParseError> run(std::string_view input);

 private:
  enum class State {
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  std::optional<ParseError> parse_host(std::string_view input, bool opaque);
  void shorten_path();

  Url url_;
};

// Returns the error, or nothing on success; the host fields are changed before the checks, so
// after an error `url_` must be dropped, as `run` does. Brackets are tested first, as IPv6 is
// accepted with either value of `opaque`. That flag then picks between keeping the text and domain
// processing: "RUN" keeps its capitals under velquor but becomes "run" under https.
std::optional<ParseError> Parser::parse_host(std::string_view input, bool opaque) {
  url_.has_host_ = true;
  url_.host_.clear();
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return ParseError::InvalidIpv6;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return ParseError::InvalidIpv6;
    append_ipv6(url_.host_, *address);
    url_.host_kind_ = HostKind::Ipv6;
    return std::nullopt;
  }
  if (opaque) {
    for (char c : input)
      if (kForbiddenHost[static_cast<unsigned char>(c)]) return ParseError::InvalidHostCodePoint;
    append_encoded(url_.host_, input, kC0Control);
    url_.host_kind_ = input.empty() ? HostKind::Empty : HostKind::Opaque;
    return std::nullopt;
  }
  // The order matters: escapes are decoded first, then the bytes are made valid UTF-8, then mapped
  // to ASCII, and that result is searched for forbidden characters, so a slash written as "%2F" is
  // refused too.
  std::string domain =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  if (!utf8::valid(domain)) domain = utf8::decode_lossy(domain);
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return ParseError::InvalidDomain;
  for (char c : *ascii)
    if (kForbiddenDomain[static_cast<unsigned char>(c)]) return ParseError::InvalidDomain;
  // Looks at the mapped name, so full-width digits count too: the mapping has turned them into
  // ASCII digits.
  if (ends_in_a_number(*ascii)) {
    const auto v4 = parse_ipv4(*ascii);
    if (!v4) return ParseError::InvalidIpv4;
    append_ipv4(url_.host_, *v4);
    url_.host_kind_ = HostKind::Ipv4;
    return std::nullopt;
  }
  url_.host_ = std::move(*ascii);
  url_.host_kind_ = HostKind::Domain;
  return std::nullopt;
}

void Parser::shorten_path() {
  std::string& path = url_.path_;
  // A lone drive letter is the root of a file URL and stays.
  if (url_.scheme_ == "file" && path.size() == 3 && is_alpha(path[1]) && path[2] == ':') return;
  // Drops the last segment with its slash: "/a/b" becomes "/a". At the root the path is already
  // empty and ".." has no effect. A path that isn't empty starts with "/" here, so the search
  // finds one.
  if (!path.empty()) path.erase(path.rfind('/'));
}

Expected<Url, ParseError> Parser::run(std::string_view raw) {
  // Must outlive the parsing: `raw`, `in` and the stretches from `buffer` may all view this
  // string.
  std::string owned;
  if (!is_ascii(raw) && !utf8::valid(raw)) {
    owned = utf8::decode_lossy(raw);
    raw = owned;
  }
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  if (raw.find('\t') != raw.npos || raw.find('\n') != raw.npos || raw.find('\r') != raw.npos) {
    // Built apart because `raw` may already view `owned`; the view is set again after the move.
    std::string stripped;
    stripped.reserve(raw.size());
    for (char c : raw)
      if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
    owned = std::move(stripped);
    raw = owned;
  }
  const std::string_view in = raw;
  const auto n = static_cast<std::ptrdiff_t>(in.size());

  Parser parser;
  Url& url = parser.url_;

  // Scheme: without a base, anything but "scheme:" at the start is a failure.
  std::ptrdiff_t p = 0;
  if (n == 0 || !is_alpha(in[0])) return unexpected(ParseError::MissingScheme);
  while (p < n &&
         (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.'))
    ++p;
  if (p == n || in[p] != ':') return unexpected(ParseError::MissingScheme);
  url.scheme_.assign(in.substr(0, p));
  for (char& c : url.scheme_) c = to_lower(c);
  url.special_ = is_special_scheme(url.scheme_);
  const bool special = url.special_;
  const bool file = url.scheme_ == "file";
  ++p;

  State state;
  if (file) {
    state = State::File;
  } else if (special) {
    state = State::SpecialAuthoritySlashes;
  } else if (p < n && in[p] == '/') {
    state = State::PathOrAuthority;
    ++p;
  } else {
    // With no slash after the colon, the rest is plain text up to "?" or "#": it gets no host and
    // its dot segments are not resolved.
    url.opaque_path_ = true;
    state = State::OpaquePath;
  }

  // The standard's buffer is, for the authority, host and port, always a stretch of the
  // input, so it is kept as the index where that stretch starts.
  std::ptrdiff_t start = p;
  const auto buffer = [&] { return in.substr(start, p - start); };
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // Path segments are written straight into the path; `segment` is where the open one starts.
  std::string& path = url.path_;
  std::size_t segment = 0;
  bool segment_open = false;
  // The slash is written on opening, so `segment - 1` is the place of that slash and cutting there
  // removes the segment whole.
  const auto open_segment = [&] {
    path += '/';
    segment = path.size();
    segment_open = true;
  };

  const auto ends_component = [&](int c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };

  // The index advances at the foot of the loop. A state that wants the next state to read the same
  // byte steps `p` back first. Because the end test looks at `p`, stepping back from the end also
  // gives the next state its turn at kEof, which is how an unfinished host or path gets completed.
  for (;;) {
    const int c = p < n ? static_cast<unsigned char>(in[p]) : kEof;
    switch (state) {
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // With "//" ahead both are skipped, one here and one at the foot of the loop. Otherwise
        // the byte is read again, so "https:h" still reaches the host "h".
        if (c == '/' && p + 1 < n && in[p + 1] == '/')
          ++p;
        else
          --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          start = p;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          start = p + 1;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Only the last "@" ends the credentials; an earlier one turns out to be part of them
          // and is put back as %40. "a@b@h" gives the user name "a%40b" and the host "h".
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_) += "%40";
          at_sign_seen = true;
          for (char b : buffer()) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password_ : url.username_,
                           static_cast<unsigned char>(b), kUserinfoSet);
          }
          start = p + 1;
        } else if (ends_component(c)) {
          if (at_sign_seen && p == start) return unexpected(ParseError::MissingHost);
          // Read the same stretch again, as the host.
          p = start - 1;
          state = State::Host;
        }
        break;

      case State::Host:
        // Inside brackets a colon belongs to the IPv6 address, so "[::1]:80" is split at its last
        // colon.
        if (c == ':' && !inside_brackets) {
          if (p == start) return unexpected(ParseError::MissingHost);
          if (auto e = parser.parse_host(buffer(), !special)) return unexpected(*e);
          state = State::Port;
          start = p + 1;
        } else if (ends_component(c)) {
          if (special && p == start) return unexpected(ParseError::MissingHost);
          if (auto e = parser.parse_host(buffer(), !special)) return unexpected(*e);
          state = State::PathStart;
          --p;
        } else if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        break;

      case State::Port:
        if (is_digit(c)) break;
        if (!ends_component(c)) return unexpected(ParseError::InvalidPort);
        if (p > start) {
          std::uint32_t port = 0;
          for (char d : buffer()) {
            port = port * 10 + (d - '0');
            // Checked on each digit, so the value can't overflow however long the port is; leading
            // zeros are accepted.
            if (port > 65535) return unexpected(ParseError::PortOutOfRange);
          }
          // A default port is left unset, so an https URL with ":443" and one without a port give
          // the same href.
          if (default_port(url.scheme_) != port) url.port_ = static_cast<std::uint16_t>(port);
        }
        state = State::PathStart;
        --p;
        break;

      case State::File:
        url.has_host_ = true;
        url.host_kind_ = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          start = p + 1;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          if (is_windows_drive_letter(buffer())) {
            // "file://C:/x" names a drive, not a host: the two characters open the path.
            open_segment();
            path += buffer();
            state = State::Path;
          } else {
            if (p > start) {
              if (auto e = parser.parse_host(buffer(), false)) return unexpected(*e);
              // `parse_host` has lower-cased the name, so a plain comparison catches "LOCALHOST"
              // too; it is stored as an empty host.
              if (url.host_ == "localhost") {
                url.host_.clear();
                url.host_kind_ = HostKind::Empty;
              }
            }
            state = State::PathStart;
          }
          --p;
        }
        break;

      case State::PathStart:
        if (special) {
          // A slash is consumed here, as `open_segment` writes its own; another byte, or the end,
          // is read again in Path. A special URL that stops after its host therefore gets the path
          // "/".
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.has_query_ = true;
          state = State::Query;
        } else if (c == '#') {
          url.has_fragment_ = true;
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (!segment_open) open_segment();
        if (ends_component(c)) {
          const bool slash = c == '/' || (special && c == '\\');
          const std::string_view seg = std::string_view(path).substr(segment);
          if (is_double_dot(seg)) {
            // For "/a/b/.." the cut leaves "/a/b", `shorten_path` leaves "/a", and a slash is
            // added because ".." came last, giving "/a/". When a slash follows the dots, the next
            // segment writes it instead.
            path.resize(segment - 1);
            parser.shorten_path();
            if (!slash) path += '/';
          } else if (is_single_dot(seg)) {
            path.resize(segment - 1);
            if (!slash) path += '/';
          } else if (file && segment == 1 && is_windows_drive_letter(seg)) {
            // "C|" becomes "C:", the form that `shorten_path` recognises as a drive; only the
            // first segment, which starts at index 1, is treated this way.
            path[segment + 1] = ':';
          }
          segment_open = false;
          if (c == '?') {
            url.has_query_ = true;
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment_ = true;
            state = State::Fragment;
          }
        } else {
          p = append_run(path, in, p, special ? kSpecialPathStop : kPathStop, kPathSet);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.has_query_ = true;
          state = State::Query;
        } else if (c == '#') {
          url.has_fragment_ = true;
          state = State::Fragment;
        } else if (c != kEof) {
          p = append_run(path, in, p, kOpaquePathStop, kC0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.has_fragment_ = true;
          state = State::Fragment;
        } else if (c != kEof) {
          p = append_run(url.query_, in, p, kQueryStop, special ? kSpecialQuerySet : kQuerySet);
        }
        break;

      case State::Fragment:
        if (c != kEof) p = append_run(url.fragment_, in, p, kFragmentStop, kFragmentSet);
        break;
    }
    if (p >= n) break;
    ++p;
  }
  return std::move(url);
}

Expected<Url, ParseError> Url::parse(std::string_view input) { return Parser::run(input); }

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  const auto decode = [](std::string_view s) {
    // Plus signs are turned into spaces before the escapes are decoded, so "%2B" remains a literal
    // "+".
    std::string plus(s);
    for (char& c : plus)
      if (c == '+') c = ' ';
    std::string bytes = percent_decode(plus);
    return utf8::valid(bytes) ? bytes : utf8::decode_lossy(bytes);
  };
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t amp = input.find('&', start);
    const std::string_view piece =
        input.substr(start, amp == std::string_view::npos ? amp : amp - start);
    // Empty pieces, as in "a=1&&b=2" or after a last "&", add no pair. Input order and repeated
    // names are kept.
    if (!piece.empty()) {
      // Only the first "=" splits: "a=b=c" gives "a" and "b=c", and a piece without one gets an
      // empty value.
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(decode(piece), std::string());
      else
        pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

}  // namespace url
