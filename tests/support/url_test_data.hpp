// The URL Standard's shared test cases (tests/data/urltestdata.json) as JSON.
#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

// The data holds lone UTF-16 surrogates, which a UTF-8 caller cannot pass; the URL API reads
// them as U+FFFD, so their escapes are rewritten to that before parsing.
inline std::string replace_lone_surrogates(const std::string& text) {
  const auto hex4 = [&](std::size_t at) -> long {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    return std::strtol(text.substr(at + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const long u = hex4(i);
    if (u < 0xD800 || u > 0xDFFF) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const long next = hex4(i + 6);
    if (u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 11;
    } else {
      out += "\\uFFFD";
      i += 5;
    }
  }
  return out;
}

inline nlohmann::json load_url_test_data() {
  const std::string path = std::string(VELQUOR_SOURCE_DIR) + "/tests/data/urltestdata.json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing URL test data: " + path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace testsupport
