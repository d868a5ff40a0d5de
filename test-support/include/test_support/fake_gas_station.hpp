#pragma once
// A fake Sui gas station: the `gasstation.GasStation` gRPC service on a loopback port,
// plain HTTP/2 or TLS (a certificate for "localhost" and 127.0.0.1 from a throwaway CA).
//
// Replies are scripted per method: pushed replies are used once each, in order, before the
// standing one (or a handler's answer); an unscripted method answers an empty message. A reply may be a gRPC
// status other than OK instead. A call whose "x-api-key" is not the expected key is
// refused with UNAUTHENTICATED and not recorded among the answered calls. Every call is
// recorded with its request and its metadata.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/support/status.h>

#include "gasstation.pb.h"

namespace test_support {

template <class Message>
struct GasStationReply {
  Message message;
  grpc::Status status = grpc::Status::OK;
};

struct GasStationCall {
  std::string method;  // "SponsorTransaction" or "ReleaseGasCoin"
  std::multimap<std::string, std::string> metadata;
  std::optional<gasstation::SponsorRequest> sponsor;
  std::optional<gasstation::ReleaseRequest> release;
  /// The value of "x-api-key" (first one), empty when absent.
  std::string api_key() const;
};

class FakeGasStation {
 public:
  enum class Tls { off, on };

  explicit FakeGasStation(std::string api_key, Tls tls = Tls::off);
  ~FakeGasStation();
  FakeGasStation(const FakeGasStation&) = delete;
  FakeGasStation& operator=(const FakeGasStation&) = delete;

  std::uint16_t port() const;
  /// "http://127.0.0.1:PORT", or "https://127.0.0.1:PORT" with TLS (the certificate names the
  /// address, so no name is resolved).
  std::string url() const;
  /// PEM of the CA that issued the server certificate (TLS only).
  std::string ca_certificate_pem() const;

  void push_sponsor(gasstation::SponsorResponse reply);
  void push_sponsor_status(grpc::Status status);
  void set_sponsor(gasstation::SponsorResponse reply);
  /// Answers each sponsorship with what `handler` makes of its request (pushed replies still
  /// come first), in place of the standing reply.
  using SponsorHandler = std::function<GasStationReply<gasstation::SponsorResponse>(const gasstation::SponsorRequest&)>;
  void set_sponsor_handler(SponsorHandler handler);
  void push_release(gasstation::ReleaseResponse reply);
  void push_release_status(grpc::Status status);
  void set_release(gasstation::ReleaseResponse reply);

  /// Calls answered (with a reply or a scripted status), in order of arrival.
  std::vector<GasStationCall> calls() const;
  std::vector<GasStationCall> calls(const std::string& method) const;
  /// Calls refused for a wrong or missing key.
  std::size_t refused_calls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_support
