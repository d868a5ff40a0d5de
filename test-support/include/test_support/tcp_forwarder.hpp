#pragma once
// A loopback TCP port that stands in front of a real server, for tests of what a client does
// while that server cannot be reached and once it can.
//
// A new forwarder holds a free port on 127.0.0.1 without listening on it, so that connecting
// is refused (the operating system answers with a reset) and no other program can take the
// port. `forward_to` starts listening and pipes every accepted connection, byte for byte and
// in both directions, to the target server; `hold` starts listening but accepts connections
// only to keep them silent (a server that never answers). `sever` closes every connection
// accepted so far, as a dropped network path would. The forwarder runs on a thread of its own.
#include <cstdint>
#include <memory>
#include <string>

namespace test_support {

class TcpForwarder {
 public:
  TcpForwarder();
  ~TcpForwarder();
  TcpForwarder(const TcpForwarder&) = delete;
  TcpForwarder& operator=(const TcpForwarder&) = delete;

  std::uint16_t port() const;

  /// Listens from now on and pipes each new connection to `host`:`port`.
  void forward_to(std::string host, std::uint16_t port);
  /// Listens from now on and keeps each new connection open without a byte of answer.
  void hold();
  /// Closes every connection accepted so far (and its onward connection); returns once they
  /// are closed.
  void sever();
  /// Connections accepted so far.
  std::size_t accepted() const;

  struct State;  // implementation detail

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_support
