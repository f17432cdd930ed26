// A real IPC router whose writer queue the test reads in place of a sidecar, and through which
// it answers: for command handlers that talk to the sidecar.
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "async.hpp"
#include "core/ipc.hpp"

namespace testsupport {

class RouterStub {
 public:
  // The client and the sender exist only once spawn_router() has returned, hence the optionals.
  // SetWriter goes in before any test request, so that the router has a queue to write frames to.
  explicit RouterStub(unsigned threads = 2) : rt_(threads) {
    auto [client, handles, proxy] = ipc::spawn_router(rt_.executor());
    client_.emplace(client);
    tx_.emplace(handles.tx);
    proxy_ = proxy;
    auto [wtx, wrx] = chan::make_channel<ipc::Frame>(ipc::kQueueCapacity);
    writer_rx_ = std::move(wrx);
    send(ipc::RouterMsg{ipc::RouterMsg::SetWriter{std::move(wtx)}});
  }

  asio::any_io_executor executor() { return rt_.executor(); }
  const ipc::IpcClient& client() const { return *client_; }
  const ipc::ProxyInfo& proxy() const { return proxy_; }

  // Returns once the channel has taken the message, which does not mean that the router has acted
  // on it. The coroutine gets its values as parameters, which live in its own frame, and captures
  // nothing.
  void send(ipc::RouterMsg msg) {
    block_on(rt_.executor(), [](ipc::RouterTx tx, ipc::RouterMsg m) -> asio::awaitable<void> {
      co_await tx.async_send(std::move(m), asio::use_awaitable);
    }(*tx_, std::move(msg)));
  }

  // The next frame the shell wrote to the sidecar.
  ipc::Frame written() {
    auto fut = asio::co_spawn(rt_.executor(), writer_rx_.async_receive(asio::use_awaitable),
                              asio::use_future);
    // The deadline turns a missing frame into a test failure with an empty frame instead of a
    // hang.
    if (fut.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no frame was written";
      return {};
    }
    std::optional<ipc::Frame> f = fut.get();
    EXPECT_TRUE(f.has_value());
    return f.value_or(ipc::Frame{});
  }

  // Fails the test when a frame was written before this probe request.
  void expect_nothing_written() {
    // Frames come out in order, so an earlier unread one would be read here in place of the probe.
    // Frames the test expects must therefore be taken with written() first. The probe is answered
    // so that no request stays pending.
    auto probe = start(client_->request("probe", ipc::json::object()));
    ipc::Frame f = written();
    EXPECT_EQ(f.cmd, std::optional<std::string>("probe")) << "unexpected frame " << f.id;
    respond(f.id, nullptr);
    probe.wait();
  }

  void from_sidecar(ipc::Frame frame) {
    send(ipc::RouterMsg{ipc::RouterMsg::FromSidecar{std::move(frame)}});
  }

  // The id must be that of a frame from written(), since it ties the answer to its request.
  void respond(const std::string& id, ipc::json payload) {
    from_sidecar(ipc::Frame{id, "response", std::nullopt, std::move(payload)});
  }
  void fail(const std::string& id, ipc::IpcError error) {
    from_sidecar(ipc::Frame{id, "response", std::nullopt, std::nullopt, std::move(error)});
  }
  // With end set, the last payload and the end mark share one frame; end() sends the mark alone.
  void item(const std::string& id, ipc::json payload, bool end = false) {
    from_sidecar(ipc::Frame{id, "item", std::nullopt, std::move(payload), std::nullopt, end});
  }
  void item_error(const std::string& id, ipc::IpcError error) {
    from_sidecar(ipc::Frame{id, "item", std::nullopt, std::nullopt, std::move(error)});
  }
  void end(const std::string& id) {
    from_sidecar(ipc::Frame{id, "item", std::nullopt, std::nullopt, std::nullopt, true});
  }
  void fail_all(std::string code) {
    send(ipc::RouterMsg{ipc::RouterMsg::FailAll{ipc::IpcError{std::move(code), {}, {}}}});
  }

  // Returns at once, leaving the test thread free to play the sidecar while the handler waits for
  // its answers.
  template <class T>
  std::future<T> start(asio::awaitable<T> aw) {
    return asio::co_spawn(rt_.executor(), std::move(aw), asio::use_future);
  }

 private:
  // Declared first and so destroyed last, after the client and channel ends that were made with
  // it.
  runtime::Runtime rt_;
  std::optional<ipc::IpcClient> client_;
  std::optional<ipc::RouterTx> tx_;
  ipc::ProxyInfo proxy_;
  chan::Receiver<ipc::Frame> writer_rx_;
};

}  // namespace testsupport
