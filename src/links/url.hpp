// URL parsing by the WHATWG URL Standard, for absolute URLs (there is no base URL to resolve
// against), and application/x-www-form-urlencoded decoding of queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"

namespace url {

enum class ParseError {
  MissingScheme,
  MissingHost,
  InvalidHostCodePoint,
  InvalidDomain,
  InvalidIpv4,
  InvalidIpv6,
  InvalidPort,
  PortOutOfRange,
};

// A short lower-case sentence naming what is wrong.
std::string_view describe(ParseError error);

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
 public:
  // Parses `input` (UTF-8; ill-formed bytes read as U+FFFD) as an absolute URL.
  static Expected<Url, ParseError> parse(std::string_view input);

  // Lower-case, without the ":".
  const std::string& scheme() const { return scheme_; }
  // http, https, ws, wss, ftp and file.
  bool is_special() const { return special_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host ("example.com", "10.0.0.1", "[::1]", an opaque host as written), the
  // empty text for an empty host, absent when the URL has none ("mailto:x").
  std::optional<std::string_view> host() const;
  HostKind host_kind() const { return host_kind_; }
  // Absent when not given or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b", "" for none, or the opaque path ("mailto:x" gives "x").
  const std::string& path() const { return path_; }
  bool has_opaque_path() const { return opaque_path_; }
  // Without the leading "?" / "#"; absent when the URL has none, empty when it is bare.
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  std::string href() const;

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  std::string path_;
  std::string query_;
  std::string fragment_;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::Empty;
  bool has_host_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

// Percent-decoding: "%" and two hex digits become that byte; anything else is kept as it is.
std::string percent_decode(std::string_view text);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded parsing: the name/value pairs in their order, "+" read as a
// space, percent-escapes decoded, and the bytes read as UTF-8 with U+FFFD for bad sequences.
FormPairs parse_form_urlencoded(std::string_view input);

}  // namespace url
