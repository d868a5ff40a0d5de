#pragma once
// Unbounded multi-producer, single-consumer in-process queues.
//
// Request handlers hand work to the background publishers through these queues: a send
// never waits, and fails only when the receiver is gone ("channel closed"). The receiver
// takes elements in batches: `receive_many(limit)` waits until at least one element is
// queued, then returns every queued element up to `limit`, oldest first; it returns an
// empty batch only when every sender is gone and the queue is empty.
//
// Elements are boxed one by one, so a queue of a type that is only declared can be
// created, held and dropped; sending and receiving need the complete type.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

namespace common::shared_structs::checkpoint_event_struct {
struct GenericOtelEventPayload;
}
namespace common::transaction_execution_struct {
struct TransactionExecutionRequest;
}

namespace queues {

/// The text of a send to a queue whose receiver is gone.
inline constexpr std::string_view kChannelClosed = "channel closed";

/// Most elements a background job takes from its queue at a time.
inline constexpr std::size_t kBatchLimit = 100;

struct SendError {
  std::string message;
};

namespace detail {

/// Wakes the receiver: a one-slot signal on the receiver's executor (queues.cpp).
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  /// Marks the signal; a wait in progress or the next one returns. Callable from any thread.
  void notify();
  /// Waits until the signal is marked, then clears it.
  boost::asio::awaitable<void> wait();

 private:
  struct Impl;
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;  // created by the first wait, on its executor
  bool pending_ = false;        // a notify that came before the first wait
};

/// What a queue shares between its ends. Elements are held type-erased, so nothing here
/// (and nothing found by argument-dependent lookup) needs the element type.
struct State {
  using Box = std::unique_ptr<void, void (*)(void*)>;

  std::mutex mutex;
  std::deque<Box> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
  Wakeup wakeup;
};

template <typename T>
void destroy_element(void* element) {
  delete static_cast<T*>(element);
}

}  // namespace detail

template <typename T>
class UnboundedReceiver;

/// The sending side; copies are further senders of the same queue.
template <typename T>
class UnboundedSender {
 public:
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) { acquire(); }
  UnboundedSender(UnboundedSender&& other) noexcept = default;
  UnboundedSender& operator=(UnboundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedSender() { release(); }

  /// Queues `element`; fails only when the receiver is gone.
  boost::system::result<void, SendError> send(T element) const {
    detail::State::Box box(new T(std::move(element)), &detail::destroy_element<T>);
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return SendError{std::string(kChannelClosed)};
      state_->items.push_back(std::move(box));
    }
    state_->wakeup.notify();
    return {};
  }

  /// Elements queued now, not yet taken by the receiver.
  std::size_t queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  /// Whether the receiver is gone.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> unbounded_channel();

  explicit UnboundedSender(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}

  void acquire() {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (state_.get() == nullptr) return;  // moved from
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->wakeup.notify();
  }

  std::shared_ptr<detail::State> state_;
};

/// The receiving side; one per queue, owned by one task.
template <typename T>
class UnboundedReceiver {
 public:
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  UnboundedReceiver(const UnboundedReceiver&) = delete;
  UnboundedReceiver& operator=(const UnboundedReceiver&) = delete;
  ~UnboundedReceiver() { close(); }

  /// Waits for at least one element and returns up to `limit` of them (at least one is
  /// returned even for a limit of 0); empty only when the queue is closed and drained.
  boost::asio::awaitable<std::vector<T>> receive_many(std::size_t limit) {
    if (limit == 0) limit = 1;
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty()) {
          std::vector<T> batch;
          const std::size_t count = std::min(limit, state_->items.size());
          batch.reserve(count);
          for (std::size_t i = 0; i < count; ++i) {
            batch.push_back(std::move(*static_cast<T*>(state_->items.front().get())));
            state_->items.pop_front();
          }
          co_return batch;
        }
        if (state_->senders == 0) co_return std::vector<T>{};
      }
      co_await state_->wakeup.wait();
    }
  }

  /// Elements queued now.
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  template <typename U>
  friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> unbounded_channel();

  explicit UnboundedReceiver(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}

  void close() {
    if (state_.get() == nullptr) return;
    std::deque<detail::State::Box> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
    }
  }

  std::shared_ptr<detail::State> state_;
};

/// A new queue: its first sender and its receiver.
template <typename T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::State>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

// The service's three queues.

/// One batch of checkpoint events.
using CheckpointEventBatch = std::vector<common::shared_structs::checkpoint_event_struct::GenericOtelEventPayload>;
/// An execution request with the external chain id it goes to.
using IntentExecutionItem = std::pair<std::uint32_t, common::transaction_execution_struct::TransactionExecutionRequest>;
/// One chat alert text.
using ChatAlert = std::string;

using CheckpointEventSender = UnboundedSender<CheckpointEventBatch>;
using CheckpointEventReceiver = UnboundedReceiver<CheckpointEventBatch>;
using IntentExecutionSender = UnboundedSender<IntentExecutionItem>;
using IntentExecutionReceiver = UnboundedReceiver<IntentExecutionItem>;
using ChatAlertSender = UnboundedSender<ChatAlert>;
using ChatAlertReceiver = UnboundedReceiver<ChatAlert>;

}  // namespace queues
