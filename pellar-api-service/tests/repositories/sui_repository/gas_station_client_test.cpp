// The gas-station client's calls against the channel's lifetime: whoever drops the last
// reference to a channel, gRPC's own threads must not.
#include "repositories/sui_repository/gasstation/gas_station_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "repositories/sui_repository/sui_repository.hpp"
#include "test_support/fake_gas_station.hpp"

namespace gas_station_client_lifetime {

namespace client = repositories::sui_repository::gasstation::gas_station_client;

// Threads that wake up every few microseconds on every core, so that gRPC's threads are
// often preempted, also between running a call's callback and letting go of it.
class BusyCores {
 public:
  BusyCores() {
    const unsigned count = 2 * std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::microseconds(5));
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(GasStationClientLifetime, AClientDroppedAsSoonAsItsCallReturnsLeavesGrpcSound) {
  const auto api_key = repositories::sui_repository::GasStationApikeyMiddleware::create("key");
  ASSERT_TRUE(api_key);
  gasstation::ReleaseResponse released;
  released.set_released(true);
  BusyCores busy;
  // A station and a channel of their own per round, the client released the moment its
  // one call returns: the channel must then go on the caller's thread, whatever gRPC's
  // threads are doing.
  for (int round = 0; round < 300; ++round) {
    test_support::FakeGasStation station{"key"};
    station.set_release(released);
    const auto endpoint = client::parse_endpoint(station.url());
    ASSERT_TRUE(endpoint);
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> interceptors;
    interceptors.push_back(api_key->interceptor_factory());
    auto channel = client::connect(*endpoint, std::move(interceptors), {});
    ASSERT_TRUE(channel) << channel.error();
    std::optional<client::GasStationClient> gas_station(std::in_place, std::move(*channel), std::chrono::seconds(10));
    bool answered = false;
    bool finished = false;
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          gasstation::ReleaseRequest request;
          request.set_gas_coin("0x1");
          auto reply = co_await gas_station->release_gas_coin(request);
          answered = reply && reply->released();
          gas_station.reset();
          finished = true;
        },
        boost::asio::detached);
    // Polled, not waited on: the reply is taken up the moment gRPC hands it over, while
    // gRPC's thread may still be returning from the callback.
    while (!finished) io.poll();
    ASSERT_TRUE(answered) << "round " << round;
  }
}

}  // namespace gas_station_client_lifetime
