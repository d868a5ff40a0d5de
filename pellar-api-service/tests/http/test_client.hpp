#pragma once
// A blocking raw-socket HTTP/1.1 client for loopback tests: sends exactly the bytes a test
// writes (so pipelining, odd headers and broken bodies can be tried) and reads replies one
// by one with Beast's parser.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http_test {

struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

class RawClient {
 public:
  /// With `receive_buffer_bytes`, the receive buffer is fixed at (about) that size before
  /// connecting: a reply larger than that cannot be sent to this client until it reads.
  explicit RawClient(std::uint16_t port, std::optional<int> receive_buffer_bytes = std::nullopt) : socket_(io_) {
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    socket_.open(endpoint.protocol());
    if (receive_buffer_bytes) {
      socket_.set_option(boost::asio::socket_base::receive_buffer_size(*receive_buffer_bytes));
    }
    socket_.connect(endpoint);
  }

  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  /// Closes the sending side: the server reads the end of the stream after what was sent.
  void finish_sending() { socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send); }

  /// Reads one reply; `head` for the reply to a HEAD request (no body follows).
  Reply read_reply(bool head = false) {
    namespace bhttp = boost::beast::http;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(head);
    bhttp::read(socket_, buffer_, parser);
    Reply reply;
    auto& message = parser.get();
    reply.status = message.result_int();
    for (const auto& field : message) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (reply.headers.contains(name)) {
        reply.headers[name] += ", " + std::string(field.value());
      } else {
        reply.headers[name] = std::string(field.value());
      }
    }
    reply.body = message.body();
    return reply;
  }

  /// True when the server has closed the connection (reads end of stream, or a reset).
  bool closed_by_server() {
    if (buffer_.size() > 0) return false;
    char byte;
    boost::system::error_code ec;
    socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

  /// `closed_by_server`, waiting at most `limit` for the server to close or send anything:
  /// false when it does neither in that time.
  bool closed_by_server_within(std::chrono::milliseconds limit) {
    if (buffer_.size() > 0) return false;
    pollfd waiting{socket_.native_handle(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return false;
    return closed_by_server();
  }

  /// Sends one request and reads its reply.
  Reply roundtrip(const std::string& bytes, bool head = false) {
    send(bytes);
    return read_reply(head);
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

/// "METHOD target HTTP/1.1" with a Host header, the given extra header lines (each ending
/// in "\r\n") and a body with its Content-Length.
inline std::string request(const std::string& method, const std::string& target, const std::string& headers = "",
                           const std::optional<std::string>& body = std::nullopt) {
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
  if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  out += "\r\n";
  if (body) out += *body;
  return out;
}

}  // namespace http_test
