#pragma once
// A fake Sui gas station: the `gasstation.GasStation` gRPC service on a loopback port,
// plain HTTP/2 or TLS (a certificate for "localhost" and 127.0.0.1 from a throwaway CA).
//
// Replies are scripted per method: pushed replies are used once each, in order, before the
// standing one (or a handler's answer); an unscripted method answers an empty message. A reply may be a gRPC
// status other than OK instead. A call whose "x-api-key" is not the expected key is
// refused with UNAUTHENTICATED and not recorded among the answered calls. Every call is
// recorded with its request and its metadata.
//
// Fault switches make a method misbehave the way a failing station does: the reply delayed,
// the call never answered (until the caller gives up, the fault is cleared or the station
// stops), a gRPC status other than OK with a message, or a reply that is well formed on the
// wire but has none of its fields. A fault is set per method ("SponsorTransaction",
// "ReleaseGasCoin", or "*" for both); the call is still recorded among the answered calls.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/support/status.h>

#include "gasstation.pb.h"

namespace test_support {

template <class Message>
struct GasStationReply {
  Message message;
  grpc::Status status = grpc::Status::OK;
};

struct GasStationFault {
  enum class Kind {
    delay,      // the reply made as usual, `delay` late
    hang,       // no reply until the caller cancels (its deadline), the fault is cleared or the station stops
    status,     // `code` with `message` in place of a reply
    malformed,  // OK with an empty message: every field of the reply missing
  };
  Kind kind = Kind::delay;
  std::chrono::milliseconds delay{0};
  grpc::StatusCode code = grpc::StatusCode::UNAVAILABLE;
  std::string message = "gas station unavailable";

  /// The kind named "delay", "hang", "status" or "malformed".
  static std::optional<Kind> kind_named(std::string_view name);
  /// The status code of its canonical name ("UNAVAILABLE"); OK is not a fault.
  static std::optional<grpc::StatusCode> code_named(std::string_view name);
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

  /// Every later call of `method` ("SponsorTransaction", "ReleaseGasCoin" or "*") gets `fault`.
  void set_fault(std::string method, GasStationFault fault);
  /// Clearing a fault also ends the calls hanging on it, with UNAVAILABLE.
  void clear_fault(const std::string& method);
  void clear_faults();

  /// Calls answered (with a reply, a scripted status or a fault), in order of arrival.
  std::vector<GasStationCall> calls() const;
  std::vector<GasStationCall> calls(const std::string& method) const;
  /// Calls refused for a wrong or missing key.
  std::size_t refused_calls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_support
