#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app.hpp"

namespace {

struct Case {
  std::string name;
  bool delivered;
};

class EventNames : public testing::TestWithParam<Case> {};

TEST_P(EventNames, OnlyWellFormedNamesReachTheirListeners) {
  const framework::App app{framework::AppContext{}};
  const Case& c = GetParam();
  std::vector<std::string> heard;
  app.listen(c.name, [&](const std::string& payload) { heard.push_back(payload); });

  const auto sent = app.emit(c.name, nlohmann::json{{"n", 1}});

  EXPECT_EQ(static_cast<bool>(sent), c.delivered);
  if (c.delivered) {
    EXPECT_EQ(heard, std::vector<std::string>{R"({"n":1})"});
  } else {
    EXPECT_TRUE(heard.empty());
    EXPECT_NE(sent.error().find("invalid event name"), std::string::npos) << sent.error();
  }
}

INSTANTIATE_TEST_SUITE_P(App, EventNames,
                         testing::Values(Case{"deep-link://new-url", true},
                                         Case{"sub:7f3a_b:end", true}, Case{"log-tail-0C9d", true},
                                         Case{"", false}, Case{"has space", false},
                                         Case{"dot.ted", false}, Case{"quote\"", false},
                                         Case{"new\nline", false}, Case{"caf\xc3\xa9", false},
                                         Case{std::string("nul\0x", 5), false}));

}  // namespace
