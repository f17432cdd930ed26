// Bounded multi-producer single-consumer channel for coroutines on any executor.
//
// Asio's experimental channel drops buffered items on close and leaves blocked senders hanging,
// but the router relies on "the receiver reads what is queued, then sees the end" and on a
// blocked hand-over failing once the reader is gone, so the channel is our own:
// - the channel ends for the receiver when every Sender copy is gone and the buffer is empty;
// - once the Receiver is gone, sends fail (and waiting senders are released with false);
// - waiting operations honour Asio per-operation cancellation (operation_aborted).
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/defer.hpp>
#include <asio/error.hpp>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace chan {

enum class TrySend { Ok, Full, Closed };

namespace detail {

// A type-erased, move-only completion handler, completed on its associated executor.
template <class... Args>
class Completion {
 public:
  Completion() = default;
  template <class Handler>
  explicit Completion(Handler&& h)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(h))) {}
  explicit operator bool() const { return impl_ != nullptr; }
  asio::cancellation_slot slot() const { return impl_->slot(); }
  void complete(Args... args) {
    auto impl = std::move(impl_);
    impl->post(std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void post(Args... args) = 0;
    virtual asio::cancellation_slot slot() const = 0;
  };
  template <class Handler>
  struct Impl : Base {
    explicit Impl(Handler h) : handler(std::move(h)) {}
    void post(Args... args) override {
      auto ex = asio::get_associated_executor(handler);
      asio::defer(ex, [h = std::move(handler), ... a = std::move(args)]() mutable {
        std::move(h)(std::move(a)...);
      });
    }
    asio::cancellation_slot slot() const override {
      return asio::get_associated_cancellation_slot(handler);
    }
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

template <class T>
class State : public std::enable_shared_from_this<State<T>> {
 public:
  using RecvDone = Completion<std::error_code, std::optional<T>>;
  using SendDone = Completion<std::error_code, bool>;

  explicit State(std::size_t capacity) : capacity_(capacity) {}

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    RecvDone done;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0 && buffer_.empty() && receiver_) done = take_receiver();
    }
    if (done) done.complete({}, std::nullopt);
  }

  void drop_receiver() {
    std::list<Sending> released;
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_closed_ = true;
      dropped.swap(buffer_);
      released.swap(sending_);
    }
    for (auto& s : released) finish_send(s, true, false);
  }

  TrySend try_send(T& value) {
    RecvDone done;
    {
      std::lock_guard lock(mutex_);
      if (receiver_closed_) return TrySend::Closed;
      if (receiver_) {
        done = take_receiver();
      } else if (buffer_.size() < capacity_ && sending_.empty()) {
        buffer_.push_back(std::move(value));
        return TrySend::Ok;
      } else {
        return TrySend::Full;
      }
    }
    done.complete({}, std::move(value));
    return TrySend::Ok;
  }

  void start_send(T value, SendDone done) {
    RecvDone receiver;
    bool ok = true;
    {
      std::lock_guard lock(mutex_);
      if (receiver_closed_) {
        ok = false;
      } else if (receiver_) {
        receiver = take_receiver();
      } else if (buffer_.size() < capacity_ && sending_.empty()) {
        buffer_.push_back(std::move(value));
      } else {
        auto slot = done.slot();
        const std::uint64_t id = ++next_id_;
        sending_.push_back(Sending{std::move(value), std::move(done), id});
        if (slot.is_connected()) {
          std::weak_ptr<State> weak = this->shared_from_this();
          slot.assign([weak, id](asio::cancellation_type) {
            if (auto self = weak.lock()) self->cancel_send(id);
          });
        }
        return;
      }
    }
    if (receiver) receiver.complete({}, std::move(value));
    done.complete({}, ok);
  }

  std::optional<T> try_receive() {
    std::optional<T> item;
    std::optional<Sending> admitted;
    {
      std::lock_guard lock(mutex_);
      item = take_ready(admitted);
    }
    if (admitted) finish_send(*admitted, true, true);
    return item;
  }

  void start_receive(RecvDone done) {
    std::optional<T> item;
    std::optional<Sending> admitted;
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      item = take_ready(admitted);
      if (!item && senders_ == 0) {
        ended = true;
      } else if (!item) {
        auto slot = done.slot();
        receiver_ = std::move(done);
        if (slot.is_connected()) {
          std::weak_ptr<State> weak = this->shared_from_this();
          slot.assign([weak](asio::cancellation_type) {
            if (auto self = weak.lock()) self->cancel_receive();
          });
        }
        return;
      }
    }
    if (admitted) finish_send(*admitted, true, true);
    if (ended) {
      done.complete({}, std::nullopt);
    } else {
      done.complete({}, std::move(item));
    }
  }

 private:
  struct Sending {
    T value;
    SendDone done;
    std::uint64_t id;
  };

  RecvDone take_receiver() {
    RecvDone r = std::move(receiver_);
    r.slot().clear();
    return r;
  }

  // The item that is there now, buffered or offered by a waiting sender, whose send is then
  // done (called with the lock held).
  std::optional<T> take_ready(std::optional<Sending>& admitted) {
    std::optional<T> item;
    if (!buffer_.empty()) {
      item.emplace(std::move(buffer_.front()));
      buffer_.pop_front();
      admitted = admit_sender();
    } else if (!sending_.empty()) {
      Sending s = std::move(sending_.front());
      sending_.pop_front();
      item.emplace(std::move(s.value));
      admitted.emplace(std::move(s));
    }
    return item;
  }

  // Moves the oldest waiting sender's value into the buffer (called with the lock held).
  std::optional<Sending> admit_sender() {
    if (sending_.empty()) return std::nullopt;
    Sending s = std::move(sending_.front());
    sending_.pop_front();
    buffer_.push_back(std::move(s.value));
    return s;
  }

  static void finish_send(Sending& s, bool clear_slot, bool ok) {
    if (clear_slot) s.done.slot().clear();
    s.done.complete({}, ok);
  }

  void cancel_send(std::uint64_t id) {
    std::optional<Sending> cancelled;
    {
      std::lock_guard lock(mutex_);
      for (auto it = sending_.begin(); it != sending_.end(); ++it) {
        if (it->id == id) {
          cancelled.emplace(std::move(*it));
          sending_.erase(it);
          break;
        }
      }
    }
    if (cancelled) cancelled->done.complete(asio::error::operation_aborted, false);
  }

  void cancel_receive() {
    RecvDone done;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_) return;
      done = std::move(receiver_);
    }
    done.complete(asio::error::operation_aborted, std::nullopt);
  }

  std::mutex mutex_;
  const std::size_t capacity_;
  std::deque<T> buffer_;
  std::list<Sending> sending_;
  RecvDone receiver_;
  std::size_t senders_ = 0;
  bool receiver_closed_ = false;
  std::uint64_t next_id_ = 0;
};

template <class T>
struct SenderToken {
  explicit SenderToken(std::shared_ptr<State<T>> s) : state(std::move(s)) { state->add_sender(); }
  ~SenderToken() { state->drop_sender(); }
  std::shared_ptr<State<T>> state;
};

template <class T>
struct ReceiverToken {
  explicit ReceiverToken(std::shared_ptr<State<T>> s) : state(std::move(s)) {}
  ~ReceiverToken() { state->drop_receiver(); }
  std::shared_ptr<State<T>> state;
};

}  // namespace detail

// Copies share one sending side; the channel ends when the last copy is gone.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::SenderToken<T>> t) : token_(std::move(t)) {}
  explicit operator bool() const { return token_ != nullptr; }

  // Waits for room; completes with false when the receiver is gone.
  template <class Token>
  auto async_send(T value, Token&& token) const {
    return asio::async_initiate<Token, void(std::error_code, bool)>(
        [](auto handler, std::shared_ptr<detail::State<T>> state, T v) {
          state->start_send(std::move(v), typename detail::State<T>::SendDone(std::move(handler)));
        },
        token, token_->state, std::move(value));
  }

  // Never waits. On Full or Closed the value is left in `value`.
  TrySend try_send(T& value) const { return token_->state->try_send(value); }
  TrySend try_send(T&& value) const { return token_->state->try_send(value); }

  void reset() { token_.reset(); }

 private:
  std::shared_ptr<detail::SenderToken<T>> token_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ReceiverToken<T>> t) : token_(std::move(t)) {}
  explicit operator bool() const { return token_ != nullptr; }

  // Completes with the next item, or nullopt once every sender is gone and nothing is queued.
  template <class Token>
  auto async_receive(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::optional<T>)>(
        [](auto handler, std::shared_ptr<detail::State<T>> state) {
          state->start_receive(typename detail::State<T>::RecvDone(std::move(handler)));
        },
        token, token_->state);
  }

  // Never waits: the next item when one is there now, else nullopt (the channel may go on).
  std::optional<T> try_receive() { return token_->state->try_receive(); }

  void reset() { token_.reset(); }

 private:
  std::shared_ptr<detail::ReceiverToken<T>> token_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>(capacity);
  return {Sender<T>(std::make_shared<detail::SenderToken<T>>(state)),
          Receiver<T>(std::make_shared<detail::ReceiverToken<T>>(state))};
}

}  // namespace chan
