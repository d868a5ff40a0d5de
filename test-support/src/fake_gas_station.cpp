#include "test_support/fake_gas_station.hpp"

#include <deque>
#include <mutex>
#include <stdexcept>

#include <grpcpp/grpcpp.h>

#include "gasstation.grpc.pb.h"
#include "tls_material.hpp"

namespace test_support {

std::string GasStationCall::api_key() const {
  auto it = metadata.find("x-api-key");
  return it == metadata.end() ? std::string() : it->second;
}

template <class Message>
struct Script {
  std::deque<GasStationReply<Message>> pushed;
  GasStationReply<Message> standing;

  GasStationReply<Message> next() {
    if (pushed.empty()) return standing;
    auto reply = std::move(pushed.front());
    pushed.pop_front();
    return reply;
  }
};

struct FakeGasStation::State final : gasstation::GasStation::Service {
  std::string api_key;
  bool tls = false;
  TlsMaterial material;
  std::unique_ptr<grpc::Server> server;
  int port = 0;

  mutable std::mutex mutex;
  Script<gasstation::SponsorResponse> sponsor;
  SponsorHandler sponsor_handler;
  Script<gasstation::ReleaseResponse> release;
  std::vector<GasStationCall> calls;
  std::size_t refused = 0;

  // Metadata of a call, and whether its key is the expected one.
  bool admit(grpc::ServerContext* context, GasStationCall& call) {
    for (const auto& [key, value] : context->client_metadata()) {
      call.metadata.emplace(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
    }
    const auto keys = call.metadata.equal_range("x-api-key");
    const bool one_right_key = std::distance(keys.first, keys.second) == 1 && keys.first->second == api_key;
    if (!one_right_key) ++refused;
    return one_right_key;
  }

  grpc::Status SponsorTransaction(grpc::ServerContext* context, const gasstation::SponsorRequest* request,
                                  gasstation::SponsorResponse* response) override {
    std::lock_guard lock(mutex);
    GasStationCall call{"SponsorTransaction", {}, *request, std::nullopt};
    if (!admit(context, call)) return {grpc::StatusCode::UNAUTHENTICATED, "invalid api key"};
    calls.push_back(std::move(call));
    auto reply = sponsor.pushed.empty() && sponsor_handler ? sponsor_handler(*request) : sponsor.next();
    *response = std::move(reply.message);
    return reply.status;
  }

  grpc::Status ReleaseGasCoin(grpc::ServerContext* context, const gasstation::ReleaseRequest* request,
                              gasstation::ReleaseResponse* response) override {
    std::lock_guard lock(mutex);
    GasStationCall call{"ReleaseGasCoin", {}, std::nullopt, *request};
    if (!admit(context, call)) return {grpc::StatusCode::UNAUTHENTICATED, "invalid api key"};
    calls.push_back(std::move(call));
    auto reply = release.next();
    *response = std::move(reply.message);
    return reply.status;
  }
};

FakeGasStation::FakeGasStation(std::string api_key, Tls tls) : state_(std::make_shared<State>()) {
  state_->api_key = std::move(api_key);
  state_->tls = tls == Tls::on;
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  if (state_->tls) {
    state_->material = make_tls_material();
    grpc::SslServerCredentialsOptions options;
    options.pem_key_cert_pairs.push_back({state_->material.server_key_pem, state_->material.server_certificate_pem});
    credentials = grpc::SslServerCredentials(options);
  }
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", credentials, &state_->port);
  builder.RegisterService(state_.get());
  state_->server = builder.BuildAndStart();
  if (!state_->server || state_->port == 0) throw std::runtime_error("fake gas station: cannot listen on loopback");
}

FakeGasStation::~FakeGasStation() {
  state_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  state_->server->Wait();
}

std::uint16_t FakeGasStation::port() const { return static_cast<std::uint16_t>(state_->port); }

std::string FakeGasStation::url() const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

std::string FakeGasStation::ca_certificate_pem() const { return state_->material.ca_certificate_pem; }

void FakeGasStation::push_sponsor(gasstation::SponsorResponse reply) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor.pushed.push_back({std::move(reply), grpc::Status::OK});
}
void FakeGasStation::push_sponsor_status(grpc::Status status) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor.pushed.push_back({{}, std::move(status)});
}
void FakeGasStation::set_sponsor(gasstation::SponsorResponse reply) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor.standing = {std::move(reply), grpc::Status::OK};
}
void FakeGasStation::set_sponsor_handler(SponsorHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor_handler = std::move(handler);
}
void FakeGasStation::push_release(gasstation::ReleaseResponse reply) {
  std::lock_guard lock(state_->mutex);
  state_->release.pushed.push_back({std::move(reply), grpc::Status::OK});
}
void FakeGasStation::push_release_status(grpc::Status status) {
  std::lock_guard lock(state_->mutex);
  state_->release.pushed.push_back({{}, std::move(status)});
}
void FakeGasStation::set_release(gasstation::ReleaseResponse reply) {
  std::lock_guard lock(state_->mutex);
  state_->release.standing = {std::move(reply), grpc::Status::OK};
}

std::vector<GasStationCall> FakeGasStation::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<GasStationCall> FakeGasStation::calls(const std::string& method) const {
  std::lock_guard lock(state_->mutex);
  std::vector<GasStationCall> out;
  for (const auto& c : state_->calls) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

std::size_t FakeGasStation::refused_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->refused;
}

}  // namespace test_support
