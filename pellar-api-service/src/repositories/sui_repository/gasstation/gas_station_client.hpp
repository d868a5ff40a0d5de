#pragma once
// gRPC client of the Sui gas station (`gasstation.GasStation`), on gRPC++'s callback API:
// a call never blocks the coroutine's thread; its completion is posted back to the
// coroutine's executor.
//
// Copies share the channel and the stub. Every call has a deadline; a failed call (a
// transport failure, a status other than OK, an undecodable reply) gives its status.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <grpcpp/channel.h>
#include <grpcpp/support/client_interceptor.h>

#include "gasstation.grpc.pb.h"
#include "gasstation.pb.h"

namespace repositories::sui_repository::gasstation {

using SponsorRequest = ::gasstation::SponsorRequest;
using SponsorResponse = ::gasstation::SponsorResponse;
using ReleaseRequest = ::gasstation::ReleaseRequest;
using ReleaseResponse = ::gasstation::ReleaseResponse;

namespace gas_station_client {

/// The status of a failed call.
struct CallError {
  grpc::StatusCode code = grpc::StatusCode::UNKNOWN;
  std::string message;

  /// "status: UNAVAILABLE, message: \"…\"".
  std::string text() const;
};

[[noreturn]] void throw_exception_from_error(const CallError& e, const boost::source_location& loc);

template <class T>
using CallResult = boost::system::result<T, CallError>;

/// The canonical name of a status code ("UNAVAILABLE").
std::string_view status_code_name(grpc::StatusCode code) noexcept;

/// Deadline of each call.
inline constexpr std::chrono::milliseconds kDefaultCallTimeout = std::chrono::seconds(30);

class GasStationClient {
 public:
  GasStationClient(std::shared_ptr<grpc::Channel> channel,
                   std::chrono::milliseconds call_timeout = kDefaultCallTimeout);

  /// "/gasstation.GasStation/SponsorTransaction".
  boost::asio::awaitable<CallResult<SponsorResponse>> sponsor_transaction(SponsorRequest request) const;
  /// "/gasstation.GasStation/ReleaseGasCoin".
  boost::asio::awaitable<CallResult<ReleaseResponse>> release_gas_coin(ReleaseRequest request) const;

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::shared_ptr<::gasstation::GasStation::Stub> stub_;
  std::chrono::milliseconds call_timeout_;
};

/// The gas-station endpoint read from its URL: "host:port" and whether it takes TLS.
struct Endpoint {
  std::string target;
  bool tls = false;
};

/// Reads an http or https URL with a host (port 80 or 443 when none is given).
boost::system::result<Endpoint, std::string> parse_endpoint(std::string_view url);

struct ConnectOptions {
  /// PEM of further trusted CAs (tests); the system roots are always trusted.
  std::optional<std::string> extra_ca_pem;
  /// Longest wait for the first connection.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
};

/// Opens the channel with the interceptors in front and waits until it is connected; a
/// refused connection fails at once, a silent peer after the time-out. The cause names
/// the endpoint by host and port only.
boost::system::result<std::shared_ptr<grpc::Channel>, std::string> connect(
    const Endpoint& endpoint,
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> interceptors,
    const ConnectOptions& options);

}  // namespace gas_station_client
}  // namespace repositories::sui_repository::gasstation
