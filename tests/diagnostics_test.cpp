/*
 * Runs the ping and stream_test commands through an IPC client and checks the text that each
 * failure turns into. One test talks to a fake sidecar started by the supervisor; the other builds
 * a client whose router has no writer and a client whose channel is closed. The fixture's runtime
 * drives the coroutines to their results.
 */
#include "sidecar/diagnostics.hpp"

#include <gtest/gtest.h>

#include "support/async.hpp"
#include "support/sidecars.hpp"

using namespace testsupport;
using ipc::json;

namespace {

class DiagnosticsTest : public testing::Test {
 protected:
  DiagnosticsTest() : rt_(2) {}

  template <class T>
  T run(asio::awaitable<T> aw) {
    return block_on(rt_.executor(), std::move(aw));
  }

  runtime::Runtime rt_;
};

TEST_F(DiagnosticsTest, StreamThatDeliversAnErrorFailsWithTheBareCode) {
  FakeSidecar fake("stream_error");
  sidecar::Supervisor sup = sidecar::spawn(fake.config(), rt_.executor());
  ASSERT_TRUE(wait_port(sup.proxy));
  CommandResult r = run(stream_test(sup.client, 3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "test.broken");
  // The answer is the text of the value, members in key order.
  CommandResult echoed = run(ping(sup.client, "x"));
  EXPECT_EQ(echoed.value(), json("{\"message\":\"x\"}"));
}

TEST_F(DiagnosticsTest, FailuresAreTheDisplayTextOfTheClientError) {
  // A router with no sidecar attached refuses every call.
  std::tuple<ipc::IpcClient, ipc::RouterHandles, ipc::ProxyInfo> router =
      ipc::spawn_router(rt_.executor());
  const ipc::IpcClient& detached = std::get<0>(router);
  EXPECT_EQ(run(ping(detached, "x")).error(), "sidecar returned error: sidecar.no_writer");
  // The refusal reaches a stream as an error item, which is shown as its code alone, without the
  // prefix that ping puts before it.
  EXPECT_EQ(run(stream_test(detached, 1)).error(), "sidecar.no_writer");

  std::pair<ipc::RouterTx, chan::Receiver<ipc::RouterMsg>> gone =
      chan::make_channel<ipc::RouterMsg>(1);
  gone.second.reset();
  const ipc::IpcClient closed(gone.first);
  EXPECT_EQ(run(ping(closed, "x")).error(), "ipc channel closed");
  EXPECT_EQ(run(stream_test(closed, 1)).error(), "ipc channel closed");
}

}  // namespace
