#include "test_support/loopback_port.hpp"

#include <fstream>
#include <random>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace test_support {

namespace {

// The first port of the system's ephemeral range (32768 on Linux unless changed).
unsigned ephemeral_low() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  unsigned high = 0;
  if (range >> low >> high) return low;
  return 32768;
}

bool bindable(boost::asio::io_context& io, std::uint16_t port) {
  boost::asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(boost::asio::ip::tcp::v4(), error);
  if (!error) acceptor.bind({boost::asio::ip::address_v4::loopback(), port}, error);
  return !error;
}

}  // namespace

std::uint16_t unused_loopback_port() {
  boost::asio::io_context io;
  constexpr unsigned kFirst = 10000;
  const unsigned low = ephemeral_low();
  // Random picks need a span of over 1000 ports; for example, a low bound of 32768 gives picks
  // from 10000 to 32767.
  if (low > kFirst + 1000) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<unsigned> pick(kFirst, low - 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
      const auto port = static_cast<std::uint16_t>(pick(random));
      if (bindable(io, port)) return port;
    }
  }
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace test_support
