/*
 * Feeds JSON payloads of links to handle_deep_link_urls and checks what comes out: events, log
 * lines and parked requests. FakeApp plays the application: host() gives the handler an emit
 * callback and access to the parked state, and deliver() turns a JSON value into the text the
 * handler takes. A run link, or a refused download, is parked in PendingConfirmRun and announced
 * by an event with a null payload, so the page has to fetch the details with a consuming call. A
 * sign-in code travels in its event instead.
 */
#include "links/deep_link_state.hpp"

#include <gtest/gtest.h>

#include "support/async.hpp"

using deep_link::ConfirmRunPayload;
using nlohmann::json;

namespace {

// Takes the host from the configured list, so the links stay acceptable whatever hosts the build
// or the environment names. The list must not be empty.
std::string cloud(std::string_view path) {
  return "https://" + deep_link::allowed_download_hosts().front() + std::string(path);
}

// The download address goes in unescaped, so a path given here must hold no "&" or "#", which
// would end the parameter early. A "?" is fine inside a query.
std::string run_link(std::string_view id, std::string_view path) {
  return "velquor://run?generationId=" + std::string(id) + "&downloadUrl=" + cloud(path);
}

// The application side of the listener: records emitted events, can fail emits, and holds
// the parked-request state (or none).
struct FakeApp {
  // Shared with the handler through host(). Set to null, it plays an application that never
  // registered the state.
  std::shared_ptr<PendingConfirmRun> state = std::make_shared<PendingConfirmRun>();
  std::vector<std::pair<std::string, json>> events;
  std::optional<std::string> emit_error;
  std::function<void(std::string_view)> on_emit;

  // Both callbacks capture this, so the FakeApp must stay alive and in place for as long as the
  // returned host is used.
  DeepLinkHost host() {
    return DeepLinkHost{[this](std::string_view event,
                               const json& payload) -> Expected<std::monostate, std::string> {
                          // The event is recorded before the error is considered, so a failed emit
                          // still shows in events.
                          events.emplace_back(std::string(event), payload);
                          // Runs while the handler is still inside its emit call, which lets a
                          // test see what is already parked at that moment.
                          if (on_emit) on_emit(event);
                          if (emit_error) return unexpected(*emit_error);
                          return std::monostate{};
                        },
                        [this] { return state; }};
  }

  // A braced list of links becomes a JSON array here, the one payload shape the handler acts on.
  void deliver(const json& payload) { handle_deep_link_urls(payload.dump(), host()); }
};

// Keeps the lines whose level is "warn", so the info lines written for dispatched links do not
// disturb a comparison.
std::vector<std::string> warnings(LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines())
    if (line.rfind("warn ", 0) == 0) out.push_back(line);
  return out;
}

}  // namespace

TEST(PendingConfirmRun, LastStoreWinsAndTakeEmptiesTheSlot) {
  PendingConfirmRun slot;
  EXPECT_FALSE(deep_link_state::deep_link_consume_pending(slot));
  // There is one slot and no queue: the second store replaces "first", which nobody will receive.
  deep_link_state::store(slot, ConfirmRunPayload{"first", "rest", "https://a/", std::nullopt});
  deep_link_state::store(slot, ConfirmRunPayload{"second", "grpc", "https://b/", std::nullopt});
  const auto taken = deep_link_state::deep_link_consume_pending(slot);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->generation_id, "second");
  EXPECT_FALSE(deep_link_state::deep_link_consume_pending(slot));
}

TEST(DeepLinkConsumePending, NullOrThePayload) {
  PendingConfirmRun slot;
  EXPECT_EQ(deep_link_consume_pending(slot).value(), json(nullptr));
  deep_link_state::store(slot, ConfirmRunPayload{"g", "rest", "https://a/", {{{"dbHost", "h"}}}});
  // Compared as parsed JSON, so the order of the keys does not matter. The same call that returned
  // null on the empty slot now returns the payload, and having taken it returns null again.
  EXPECT_EQ(deep_link_consume_pending(slot).value(),
            json::parse(R"({"generation_id":"g","api_type":"rest","download_url":"https://a/",
                            "db_hint":{"dbHost":"h"}})"));
  EXPECT_EQ(deep_link_consume_pending(slot).value(), json(nullptr));
}

TEST(DeepLinkDelivery, RefusedLinkIsLoggedAndTheNextOneStillHandled) {
  LogCapture log;
  FakeApp app;
  // The refused link comes first on purpose: were the loop to stop at a refusal, the sign-in event
  // would be missing.
  app.deliver({"http://example.com/?code=1", "velquor://auth-callback?code=abc"});
  EXPECT_EQ(warnings(log),
            std::vector<std::string>{"warn app_lib: deep_link rejected (http://example.com): not a "
                                     "velquor:// URL (got scheme \"http\")"});
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "deep-link-auth-callback");
  EXPECT_EQ(app.events[0].second, json({{"code", "abc"}}));
}

TEST(DeepLinkDelivery, ElementsThatAreNotUrlsDoNotStopTheOthers) {
  LogCapture log;
  FakeApp app;
  app.deliver({"not a url?code=SECRET", 42, "velquor://auth-callback?code=abc"});
  // With no scheme and host to show, the parentheses stay empty and the text is not quoted in
  // their place, so the code in the first element does not reach the log.
  EXPECT_EQ(warnings(log), (std::vector<std::string>{
                               "warn app_lib: deep_link rejected (): URL parse failed: relative "
                               "URL without a base",
                               "warn app_lib: deep_link rejected (): not a URL text"}));
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].second, json({{"code", "abc"}}));
}

TEST(DeepLinkDelivery, RunLinksAreParkedBeforeTheirEvent) {
  FakeApp app;
  std::vector<std::string> found_on_event;
  app.on_emit = [&](std::string_view) {
    // A listener that takes the request in answer to the event must find it.
    auto taken = deep_link_state::deep_link_consume_pending(*app.state);
    found_on_event.push_back(taken ? taken->generation_id : "none");
    // Puts the request back after looking at it, so that the next link replaces a filled slot and
    // the final take below still finds one.
    if (taken) deep_link_state::store(*app.state, std::move(*taken));
  };
  app.deliver({run_link("g1", "/one.zip"), run_link("g2", "/two.zip")});
  ASSERT_EQ(app.events.size(), 2u);
  for (const auto& [name, payload] : app.events) {
    EXPECT_EQ(name, "deep-link-confirm-run");
    EXPECT_EQ(payload, json(nullptr));
  }
  // This is what proves the order. If each event were sent before its request was parked, the list
  // would read "none", "g1".
  EXPECT_EQ(found_on_event, (std::vector<std::string>{"g1", "g2"}));
  const auto taken = deep_link_state::deep_link_consume_pending(*app.state);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->generation_id, "g2");
  EXPECT_EQ(taken->download_url, cloud("/two.zip"));
  EXPECT_FALSE(deep_link_state::deep_link_consume_pending(*app.state));
}

TEST(DeepLinkDelivery, RefusedDownloadIsLoggedAndToldToThePage) {
  LogCapture log;
  FakeApp app;
  // %3F and %3D decode to "?" and "=", so the download address carries the query sig=SECRET.
  // Neither the warning nor the parked refusal repeats it; both name the host alone.
  app.deliver({"velquor://run?downloadUrl=https://evil.example.net/x.zip%3Fsig%3DSECRET"});
  EXPECT_EQ(warnings(log),
            std::vector<std::string>{
                "warn app_lib: deep_link rejected (velquor://run): invalid parameter: downloadUrl "
                "(evil.example.net: evil.example.net is not a download host of the Velquor "
                "cloud.)"});
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "deep-link-run-refused");
  EXPECT_EQ(app.events[0].second, json(nullptr));
  // Parked for the page, which may not be listening yet; taken once.
  EXPECT_EQ(deep_link_consume_refusal(*app.state).value(),
            json({{"host", "evil.example.net"},
                  {"reason", "evil.example.net is not a download host of the Velquor cloud."}}));
  EXPECT_EQ(deep_link_consume_refusal(*app.state).value(), json(nullptr));
  // Refusals and run requests are kept apart: a refused link leaves no request that the page could
  // confirm.
  EXPECT_FALSE(deep_link_state::deep_link_consume_pending(*app.state));
}

TEST(DeepLinkDelivery, PayloadsThatAreNotArraysAreIgnoredSilently) {
  LogCapture log;
  FakeApp app;
  // An object, a bare string, text that is not JSON and an empty array. Unlike a bad element
  // inside an array, which is logged, a payload of the wrong shape leaves no trace at all.
  for (const std::string& payload : {std::string(R"({"url":"velquor://auth-callback?code=a"})"),
                                     std::string(R"("velquor://auth-callback?code=a")"),
                                     std::string("not json"), std::string("[]")})
    handle_deep_link_urls(payload, app.host());
  EXPECT_TRUE(app.events.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(DeepLinkDelivery, RecordsShowOnlySchemeAndHost) {
  LogCapture log;
  FakeApp app;
  app.deliver({"velquor://user:pw@Auth-Callback/secret/path?code=SECRET#frag",
               "velquor://auth-callback/p?code=SECRET", run_link("g1", "/b.zip?token=SECRET")});
  const auto lines = log.lines();
  // User name, password, path, query and fragment are missing from each line. The first link fails
  // because the host keeps its capitals and commands are matched by case. The third shows "rest",
  // the type used when the link names none.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "warn app_lib: deep_link rejected (velquor://Auth-Callback): unknown "
                "command: Auth-Callback",
                "info app_lib: deep_link dispatched (auth-callback): velquor://auth-callback",
                "info app_lib: deep_link dispatched (confirm-run): velquor://run "
                "generation_id=g1 api_type=rest"}));
}

TEST(DeepLinkDelivery, EmitFailuresAreLoggedAndTheRequestStaysParked) {
  LogCapture log;
  FakeApp app;
  // Applies to both emits below. The two warnings differ in wording, and the second one shows that
  // a failed sign-in event does not stop the run link after it.
  app.emit_error = "window gone";
  app.deliver({"velquor://auth-callback?code=a", run_link("g1", "/b.zip")});
  EXPECT_EQ(warnings(log),
            (std::vector<std::string>{"warn app_lib: deep_link auth emit failed: window gone",
                                      "warn app_lib: deep_link emit failed: window gone"}));
  // The parked request survives a failed emit, so the next take still gets it.
  EXPECT_TRUE(deep_link_state::deep_link_consume_pending(*app.state));
}

TEST(DeepLinkDelivery, MissingStateIsLoggedAndTheEventStillSent) {
  LogCapture log;
  FakeApp unregistered;
  // Without a slot the request cannot be kept, yet the event still goes out; a page that answers
  // it will find nothing to take.
  unregistered.state = nullptr;
  unregistered.deliver({run_link("g1", "/b.zip")});
  EXPECT_EQ(warnings(log),
            std::vector<std::string>{"warn app_lib: deep_link buffer state not registered"});
  ASSERT_EQ(unregistered.events.size(), 1u);
  EXPECT_EQ(unregistered.events[0].first, "deep-link-confirm-run");
}
