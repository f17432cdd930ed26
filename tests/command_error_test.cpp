/*
 * Tests the text form of client errors. A remote error becomes a compact JSON object for the user
 * interface, the two local failures become fixed sentences, and `display` gives a separate
 * one-line wording.
 */
#include "core/command_error.hpp"

#include <gtest/gtest.h>

using ipc::ClientError;
using ipc::IpcError;
using ipc::json;

TEST(CommandError, UiTextForEveryForm) {
  struct Case {
    ClientError error;
    std::string text;
  };
  // Keys come out sorted, whatever order they were given in: "z" before "a" is printed as "a"
  // before "z", and "details" comes before "reason". A missing reason or details leaves its key
  // out, but details of false are still written, so presence decides and not the value.
  const std::vector<Case> cases = {
      {ClientError::remote({"db.unreachable"}), R"({"code":"db.unreachable"})"},
      {ClientError::remote({"a.b", "why"}), R"({"code":"a.b","reason":"why"})"},
      {ClientError::remote({"a.b", std::nullopt, json{{"z", 1}, {"a", 2}}}),
       R"({"code":"a.b","details":{"a":2,"z":1}})"},
      {ClientError::remote({"a.b", "r", json("text")}),
       R"({"code":"a.b","details":"text","reason":"r"})"},
      {ClientError::remote({"a.b", std::nullopt, json::array({1, true})}),
       R"({"code":"a.b","details":[1,true]})"},
      {ClientError::remote({"a.b", std::nullopt, json(false)}),
       R"({"code":"a.b","details":false})"},
      {ClientError::remote({"sidecar.exited", std::nullopt,
                            json{{"context", {{"stderr_tail", "t"}, {"reason", "r"}}}}}),
       R"({"code":"sidecar.exited","details":{"context":{"reason":"r","stderr_tail":"t"}}})"},
      {ClientError::sidecar_gone(), "sidecar shut down before response arrived"},
      {ClientError::channel_closed(), "ipc channel closed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_ui_error(), c.text);
    EXPECT_EQ(to_err(c.error), c.text);
  }
}

TEST(CommandError, EscapedStringsParseBack) {
  const IpcError e{"q\"\\\n", "line\nbreak \"quoted\" \\"};
  // Parsing the text back proves that quotes, backslashes and line feeds are escaped, without
  // tying the test to one way of escaping.
  const json back = json::parse(to_err(ClientError::remote(e)));
  EXPECT_EQ(back["code"], e.code);
  EXPECT_EQ(back["reason"], *e.reason);
}

TEST(CommandError, DisplayTexts) {
  EXPECT_EQ(ClientError::remote({"sidecar.exited"}).display(),
            "sidecar returned error: sidecar.exited");
  EXPECT_EQ(ClientError::sidecar_gone().display(), "sidecar shut down before response arrived");
  EXPECT_EQ(ClientError::channel_closed().display(), "ipc channel closed");
}
