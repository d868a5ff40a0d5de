#include "queues.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace queues::detail {

// A channel with room for one signal: a notify while the slot is full is already covered by
// the signal in it. Waits registered with the channel belong to their executor's context, so
// a receiver still waiting when the runtime shuts down is destroyed with it.
struct Wakeup::Impl {
  explicit Impl(const boost::asio::any_io_executor& executor) : channel(executor, 1) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

Wakeup::Wakeup() = default;
Wakeup::~Wakeup() = default;

void Wakeup::notify() {
  Impl* impl = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!impl_) {
      pending_ = true;
      return;
    }
    impl = impl_.get();
  }
  // Outside the lock: the channel may hand the signal to a waiter at once.
  impl->channel.try_send(boost::system::error_code{});
}

boost::asio::awaitable<void> Wakeup::wait() {
  const auto executor = co_await boost::asio::this_coro::executor;
  Impl* impl = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (pending_) {
      pending_ = false;
      co_return;
    }
    if (!impl_) impl_ = std::make_unique<Impl>(executor);
    impl = impl_.get();
  }
  co_await impl->channel.async_receive(boost::asio::use_awaitable);
}

}  // namespace queues::detail
