/*
 * Checks the conversion between frames and lines of JSON, in both directions, and the form of
 * generated ids. Writing gives compact text with members in a fixed order and leaves out what is
 * absent. Reading accepts an object or a positional array, ignores unknown members, and reports a
 * refusal as text with a line and column. The tables compare whole frames or exact text, except
 * that refusals are matched by a part of the message.
 */
#include "core/frame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ipc::Frame;
using ipc::IpcError;
using ipc::json;
using ipc::read_frame;
using ipc::write_frame;
using testing::HasSubstr;

namespace {

std::string written(const Frame& f) {
  std::string out;
  EXPECT_TRUE(write_frame(f, out));
  return out;
}

// On a refusal it records the failure with the reader's message and returns an empty frame, so a
// table goes on to its next case.
Frame read_ok(std::string_view line) {
  auto r = read_frame(line);
  EXPECT_TRUE(r.has_value()) << line << " -> " << (r ? "" : r.error());
  return r ? r.value() : Frame{};
}

}  // namespace

TEST(FrameWrite, MembersInOrderCompactAndOnlyWhenPresent) {
  struct Case {
    Frame frame;
    std::string text;
  };
  // A payload of JSON null is written as null, while an absent payload is left out; end appears
  // only when true. Object keys inside payload and details come out sorted, so b, a is written as
  // a, b. Text beyond ASCII stays as it is, and control characters are escaped.
  const std::vector<Case> cases = {
      {{"req-1", "request", "db.connect", json{{"b", 1}, {"a", 2}}},
       R"({"id":"req-1","kind":"request","cmd":"db.connect","payload":{"a":2,"b":1}})"},
      {{"req-2", "request", "ping", json(nullptr)},
       R"({"id":"req-2","kind":"request","cmd":"ping","payload":null})"},
      {{"sub-1", "client_end"}, R"({"id":"sub-1","kind":"client_end"})"},
      {{"sub-1", "client_cancel", std::nullopt, std::nullopt, std::nullopt, false},
       R"({"id":"sub-1","kind":"client_cancel"})"},
      {{"x", "response", std::nullopt, json(1), IpcError{"a.b", "why", json{{"z", 1}, {"a", 2}}},
        true},
       R"({"id":"x","kind":"response","payload":1,"error":{"code":"a.b","reason":"why","details":{"a":2,"z":1}},"end":true})"},
      {{"q\"\\\n\x01", "k", std::nullopt, json("é\t")},
       "{\"id\":\"q\\\"\\\\\\n\\u0001\",\"kind\":\"k\",\"payload\":\"é\\t\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.frame), c.text);
}

TEST(FrameWrite, InvalidUtf8IsAnErrorAndLeavesTheBuffer) {
  std::string out = "keep";
  std::string error;
  EXPECT_FALSE(write_frame({"id", "k", std::nullopt, json("\xff")}, out, &error));
  // Nothing of the failed frame may reach the buffer, since it may already hold other text.
  EXPECT_EQ(out, "keep");
  EXPECT_FALSE(error.empty());
}

TEST(FrameRead, AcceptedForms) {
  struct Case {
    std::string line;
    Frame frame;
  };
  // Null counts as absent for cmd, payload and error, so a null payload does not survive a round
  // trip. Member names are case-sensitive: "ID" and "Kind" are unknown and ignored, whatever their
  // type. In array form the order is id, kind, cmd, payload, error, end, and the tail after kind
  // may be left off. A key repeated inside the payload keeps its last value.
  const std::vector<Case> cases = {
      {R"({"id":"a","kind":"response"})", {"a", "response"}},
      {" \t\r\n{\"id\":\"a\",\"kind\":\"k\"} \r\n", {"a", "k"}},
      {R"({"id":"a","kind":"k","payload":null,"cmd":null,"error":null,"end":false})", {"a", "k"}},
      {R"({"kind":"k","id":"a","end":true})",
       {"a", "k", std::nullopt, std::nullopt, std::nullopt, true}},
      {R"({"id":"a","kind":"k","ID":"x","Kind":1,"ts":[1,{"d":2}]})", {"a", "k"}},
      {R"({"id":"a","kind":"k","error":{"code":"c","reason":null,"details":null,"extra":1}})",
       {"a", "k", std::nullopt, std::nullopt, IpcError{"c"}}},
      {R"({"id":"a","kind":"k","error":["c","r",{"x":1}]})",
       {"a", "k", std::nullopt, std::nullopt, IpcError{"c", "r", json{{"x", 1}}}}},
      {R"(["a","k"])", {"a", "k"}},
      {R"(["a","k","m",{"p":1},null,true])", {"a", "k", "m", json{{"p", 1}}, std::nullopt, true}},
      {R"({"id":"a","kind":"k","payload":{"x":1,"x":2}})",
       {"a", "k", std::nullopt, json{{"x", 2}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok(c.line), c.frame) << c.line;
}

TEST(FrameRead, EscapesDecode) {
  const Frame f = read_ok(R"({"id":"\"\\\/\b\f\n\r\t","kind":"\u00e9\ud83d\ude00\u0001"})");
  EXPECT_EQ(f.id, "\"\\/\b\f\n\r\t");
  EXPECT_EQ(f.kind, "é\xF0\x9F\x98\x80\x01");
}

TEST(FrameRead, NumbersKeepTheirKind) {
  const Frame f = read_ok(
      R"({"id":"a","kind":"k","payload":[18446744073709551615,-9223372036854775808,18446744073709551616,1.0,1e2,7]})");
  // The first two values are the largest unsigned and the smallest signed 64-bit integers. The
  // third is one above the unsigned range and becomes a float; 1.0 and 1e2 are floats because of
  // how they are written.
  const json& p = *f.payload;
  EXPECT_TRUE(p[0].is_number_unsigned());
  EXPECT_TRUE(p[1].is_number_integer() && !p[1].is_number_unsigned());
  EXPECT_TRUE(p[2].is_number_float());
  EXPECT_TRUE(p[3].is_number_float());
  EXPECT_TRUE(p[4].is_number_float());
  EXPECT_TRUE(p[5].is_number_unsigned());
}

TEST(FrameRead, RefusedFormsNameTheFaultAndThePosition) {
  struct Case {
    std::string line;
    std::string message;
  };
  // Unlike members inside a payload, a member repeated in the frame or its error is refused.
  // Unlike cmd, payload and error, end does not accept null. A line holds exactly one frame, so
  // anything but white space after it is a fault. Of the byte sequences, C0 AF is an overlong form
  // of a slash and ED A0 80 encodes a surrogate, neither of which UTF-8 allows.
  const std::vector<Case> cases = {
      {R"({"id":"a","id":"b","kind":"k"})", "duplicate field `id`"},
      {R"({"id":"a","kind":"k","error":{"code":"c","code":"d"}})", "duplicate field `code`"},
      {R"({"kind":"k"})", "missing field `id`"},
      {R"({"id":"a"})", "missing field `kind`"},
      {R"({"ID":"a","Kind":"k"})", "missing field `id`"},
      {R"({"id":"a","kind":"k","error":{}})", "missing field `code`"},
      {R"({"id":"a","kind":"k","error":[]})", "expected struct IpcError with 3 elements"},
      {R"(["a"])", "expected struct Frame with 6 elements"},
      {R"(["a","k",null,null,null,false,7])", "expected struct Frame with 6 elements"},
      {R"({"id":"a","kind":"k","error":["c",null,null,1]})",
       "expected struct IpcError with 3 elements"},
      {R"("frame")", "expected struct Frame"},
      {R"(17)", "expected struct Frame"},
      {R"({"id":"a","kind":"k","error":"x"})", "expected struct IpcError"},
      {R"({"id":"a","kind":"k","end":null})", "expected a boolean"},
      {R"({"id":"a","kind":"k","end":1})", "expected a boolean"},
      {R"({"id":"a","kind":"k","end":"true"})", "expected a boolean"},
      {R"({"id":1,"kind":"k"})", "expected a string"},
      {R"({"id":"a","kind":"k","cmd":{}})", "expected a string"},
      {R"({"id":"a","kind":"k","error":{"code":5}})", "expected a string"},
      {R"({"id":"a","kind":"k"}{"id":"b","kind":"k"})", "at line 1"},
      {R"({"id":"a","kind":"k"} x)", "at line 1"},
      {"", "at line 1"},
      {R"({"id":"a","kind":"k","payload":tru})", "at line 1"},
      {R"({"id":"a","kind":"k","x":{"a":})", "at line 1"},
      // the tokenizer's own faults
      {"{\"id\":\"\xff\",\"kind\":\"k\"}", "invalid UTF-8"},
      {"{\"id\":\"\xc0\xaf\",\"kind\":\"k\"}", "invalid UTF-8"},
      {"{\"id\":\"\xed\xa0\x80\",\"kind\":\"k\"}", "invalid UTF-8"},
      {R"({"id":"\ud800","kind":"k"})", "lone surrogate"},
      {R"({"id":"\udc00x","kind":"k"})", "lone surrogate"},
      {R"({"id":"\x","kind":"k"})", "invalid escape"},
      {"{\"id\":\"a\tb\",\"kind\":\"k\"}", "control character"},
      {R"({"id":"a","kind":"k","payload":1e400})", "number out of range"},
      {R"({"id":"a","kind":"k","payload":01})", "at line 1"},
      {R"({"id":"a","kind":"k","payload":1.})", "digit expected"},
      {R"({"id":"a","kind":"k","payload":-})", "invalid literal"},
      {R"({"id":"a","kind":"k","payload":[1,]})", "invalid literal"},
      {R"({"id":"a","kind":"k",})", "expected a string as object key"},
      {R"({"id":"a","kind":"k")", "unexpected end of input"},
      {R"({"id":"a","kind":"k)", "unterminated string"},
  };
  for (const auto& c : cases) {
    auto r = read_frame(c.line);
    ASSERT_FALSE(r.has_value()) << c.line;
    EXPECT_THAT(r.error(), HasSubstr(c.message)) << c.line;
    EXPECT_THAT(r.error(), testing::ContainsRegex("at line [0-9]+ column [0-9]+")) << c.line;
  }
}

TEST(FrameRead, PositionPointsAtTheFault) {
  auto r = read_frame(R"({"id":"a","id":"b","kind":"k"})");
  ASSERT_FALSE(r);
  // Column 14 is the closing quote of the second "id", counting the opening brace as 1, so the
  // position is that of the repeated key and not of its value.
  EXPECT_THAT(r.error(), HasSubstr("line 1 column 14"));
}

TEST(FrameRead, DepthIsLimitedTo127WithTheFrameCounted) {
  auto nested = [](int depth) {
    std::string s = R"({"id":"a","kind":"k","payload":)";
    // Starts at 1 because the frame's own object is the first level: nested(127) adds 126 arrays.
    for (int i = 1; i < depth; ++i) s += '[';
    for (int i = 1; i < depth; ++i) s += ']';
    return s + "}";
  };
  EXPECT_TRUE(read_frame(nested(127)).has_value());
  auto deep = read_frame(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_THAT(deep.error(), HasSubstr("recursion limit"));
  EXPECT_FALSE(read_frame(std::string(100000, '[')).has_value());
}

TEST(FrameRead, RoundTrip) {
  // Every member of the frame is set; a null payload would come back as absent and differ.
  const Frame f{"sub-x",
                "item",
                "m",
                json{{"s", "line\nfeed \"q\" ü"}, {"n", -3}, {"f", 2.5}},
                IpcError{"x.y", std::nullopt, json::array({1, "two"})},
                true};
  EXPECT_EQ(read_ok(written(f)), f);
}

TEST(FrameIds, PrefixAndUuidV4Form) {
  const std::string req = ipc::new_request_id();
  const std::string sub = ipc::new_subscription_id();
  EXPECT_THAT(req, testing::MatchesRegex(
                       "req-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_EQ(req.size(), 40u);
  EXPECT_EQ(sub.rfind("sub-", 0), 0u);
  EXPECT_NE(ipc::new_request_id(), req);
}
