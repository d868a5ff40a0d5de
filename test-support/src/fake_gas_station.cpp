/*
 * Serves a fake gRPC GasStation on loopback for tests. `State` is the registered service and holds
 * the scripted replies, the faults and the recorded calls, all under one mutex. Each handler
 * checks the API key, records the call, applies any fault, and then answers from its script. The
 * test-side setters take the same mutex and notify `fault_changed`, so calls waiting on a fault
 * check again. The destructor sets `stopping` before shutting the server down, so waiting calls
 * return.
 */
#include "test_support/fake_gas_station.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <grpcpp/grpcpp.h>

#include "gasstation.grpc.pb.h"
#include "tls_material.hpp"

namespace test_support {

// Gives an empty string when the call carried no `x-api-key`.
std::string GasStationCall::api_key() const {
  auto it = metadata.find("x-api-key");
  return it == metadata.end() ? std::string() : it->second;
}

std::optional<GasStationFault::Kind> GasStationFault::kind_named(std::string_view name) {
  if (name == "delay") return Kind::delay;
  if (name == "hang") return Kind::hang;
  if (name == "status") return Kind::status;
  if (name == "malformed") return Kind::malformed;
  return std::nullopt;
}

// Matching is exact and case-sensitive against the gRPC code spellings, and OK is not in the
// table, so "OK" gives nullopt.
std::optional<grpc::StatusCode> GasStationFault::code_named(std::string_view name) {
  using C = grpc::StatusCode;
  static constexpr std::array<std::pair<std::string_view, C>, 16> kCodes = {{
      {"CANCELLED", C::CANCELLED},
      {"UNKNOWN", C::UNKNOWN},
      {"INVALID_ARGUMENT", C::INVALID_ARGUMENT},
      {"DEADLINE_EXCEEDED", C::DEADLINE_EXCEEDED},
      {"NOT_FOUND", C::NOT_FOUND},
      {"ALREADY_EXISTS", C::ALREADY_EXISTS},
      {"PERMISSION_DENIED", C::PERMISSION_DENIED},
      {"RESOURCE_EXHAUSTED", C::RESOURCE_EXHAUSTED},
      {"FAILED_PRECONDITION", C::FAILED_PRECONDITION},
      {"ABORTED", C::ABORTED},
      {"OUT_OF_RANGE", C::OUT_OF_RANGE},
      {"UNIMPLEMENTED", C::UNIMPLEMENTED},
      {"INTERNAL", C::INTERNAL},
      {"UNAVAILABLE", C::UNAVAILABLE},
      {"DATA_LOSS", C::DATA_LOSS},
      {"UNAUTHENTICATED", C::UNAUTHENTICATED},
  }};
  for (const auto& [text, code] : kCodes) {
    if (text == name) return code;
  }
  return std::nullopt;
}

// Pushed replies are used once each, in order, and after that `standing` is returned every time.
// With A and B pushed and S standing, the calls get A, B, S, S.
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

  // Guards every field below it. A handler holds it from start to finish, and lets it go only
  // while `apply_fault` waits.
  mutable std::mutex mutex;
  Script<gasstation::SponsorResponse> sponsor;
  SponsorHandler sponsor_handler;
  Script<gasstation::ReleaseResponse> release;
  std::vector<GasStationCall> calls;
  // Calls turned away by `admit`; they never appear in `calls`.
  std::size_t refused = 0;

  // A fault as set, with a number of its own: a hung call ends once its entry is gone.
  struct SetFault {
    GasStationFault fault;
    // `set_fault` gives each entry a fresh id. Setting a fault again, even the same hang,
    // therefore releases calls hung under the earlier entry.
    std::uint64_t id = 0;
  };
  std::map<std::string, SetFault> faults;
  std::uint64_t next_fault_id = 1;
  bool stopping = false;
  std::condition_variable fault_changed;

  // What a fault leaves of a call: a status in place of the reply, or an empty reply.
  struct FaultOutcome {
    std::optional<grpc::Status> status;
    bool empty_reply = false;
  };

  // Looks for the method's own entry first, then "*". The caller must hold the mutex, and the
  // pointer is only good until the map changes.
  const SetFault* fault_of(const std::string& method) const {
    auto it = faults.find(method);
    if (it == faults.end()) it = faults.find("*");
    return it == faults.end() ? nullptr : &it->second;
  }

  // Applies the fault of `method`, waiting with `lock` released while a delay or a hang lasts.
  FaultOutcome apply_fault(std::unique_lock<std::mutex>& lock, grpc::ServerContext* context, const std::string& method) {
    const SetFault* set = fault_of(method);
    if (set == nullptr) return {};
    // These are copied because waiting releases the lock, and `set_fault` or `clear_fault` may
    // replace or erase the entry in the meantime.
    const GasStationFault fault = set->fault;
    const std::uint64_t id = set->id;
    const auto cancelled = [&] { return stopping || context->IsCancelled(); };
    switch (fault.kind) {
      case GasStationFault::Kind::delay: {
        const auto until = std::chrono::steady_clock::now() + fault.delay;
        while (!cancelled() && std::chrono::steady_clock::now() < until) {
          // Waits in slices of at most 20 ms, because a client's cancellation does not notify the
          // condition variable. A 50 ms delay waits about 20, 20, then 10 ms.
          fault_changed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
        }
        // A delay that runs out without being cancelled goes on to the normal scripted reply.
        if (cancelled()) return {grpc::Status(grpc::StatusCode::CANCELLED, "the call was cancelled")};
        return {};
      }
      case GasStationFault::Kind::hang:
        for (;;) {
          if (cancelled()) return {grpc::Status(grpc::StatusCode::CANCELLED, "the call was cancelled")};
          const SetFault* now = fault_of(method);
          // The hang ends once the entry is erased or replaced. Clearing a method's own hang while
          // "*" is set also lets the call go, because the "*" entry has another id.
          if (now == nullptr || now->id != id) return {grpc::Status(grpc::StatusCode::UNAVAILABLE, "the hung call was let go")};
          fault_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
      case GasStationFault::Kind::status:
        return {grpc::Status(fault.code, fault.message)};
      case GasStationFault::Kind::malformed:
        // Answers OK with a default, empty response message.
        return {std::nullopt, true};
    }
    return {};
  }

  // Metadata of a call, and whether its key is the expected one.
  bool admit(grpc::ServerContext* context, GasStationCall& call) {
    // All client metadata is copied into the call, whether or not the key is accepted.
    for (const auto& [key, value] : context->client_metadata()) {
      call.metadata.emplace(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
    }
    const auto keys = call.metadata.equal_range("x-api-key");
    // Exactly one `x-api-key` header equal to `api_key` is admitted. A missing key, a wrong one,
    // or the right key sent twice is refused.
    const bool one_right_key = std::distance(keys.first, keys.second) == 1 && keys.first->second == api_key;
    if (!one_right_key) ++refused;
    return one_right_key;
  }

  grpc::Status SponsorTransaction(grpc::ServerContext* context, const gasstation::SponsorRequest* request,
                                  gasstation::SponsorResponse* response) override {
    std::unique_lock lock(mutex);
    GasStationCall call{"SponsorTransaction", {}, *request, std::nullopt};
    // A refused call returns before any fault applies and is not recorded.
    if (!admit(context, call)) return {grpc::StatusCode::UNAUTHENTICATED, "invalid api key"};
    // The call is recorded before the fault, so faulted and hung calls still show up in `calls()`.
    calls.push_back(std::move(call));
    const FaultOutcome faulted = apply_fault(lock, context, "SponsorTransaction");
    if (faulted.status) return *faulted.status;
    if (faulted.empty_reply) return grpc::Status::OK;
    // Priority is pushed replies, then the handler, then `standing`. The handler runs with the
    // mutex held, so it must not call this fake's methods.
    auto reply = sponsor.pushed.empty() && sponsor_handler ? sponsor_handler(*request) : sponsor.next();
    *response = std::move(reply.message);
    return reply.status;
  }

  grpc::Status ReleaseGasCoin(grpc::ServerContext* context, const gasstation::ReleaseRequest* request,
                              gasstation::ReleaseResponse* response) override {
    std::unique_lock lock(mutex);
    GasStationCall call{"ReleaseGasCoin", {}, std::nullopt, *request};
    if (!admit(context, call)) return {grpc::StatusCode::UNAUTHENTICATED, "invalid api key"};
    calls.push_back(std::move(call));
    const FaultOutcome faulted = apply_fault(lock, context, "ReleaseGasCoin");
    if (faulted.status) return *faulted.status;
    if (faulted.empty_reply) return grpc::Status::OK;
    auto reply = release.next();
    *response = std::move(reply.message);
    return reply.status;
  }
};

// Port 0 lets the system pick a free loopback port, which gRPC writes into `state_->port` once
// `BuildAndStart` succeeds. TLS material is only made when TLS is on.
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
  // Throws when the server did not start or got no port.
  if (!state_->server || state_->port == 0) throw std::runtime_error("fake gas station: cannot listen on loopback");
}

// Setting `stopping` and notifying first makes delayed and hung calls return CANCELLED. `Shutdown`
// then waits at most a second for calls in progress.
FakeGasStation::~FakeGasStation() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->fault_changed.notify_all();
  state_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  state_->server->Wait();
}

std::uint16_t FakeGasStation::port() const { return static_cast<std::uint16_t>(state_->port); }

std::string FakeGasStation::url() const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

// Filled only when TLS is on.
std::string FakeGasStation::ca_certificate_pem() const { return state_->material.ca_certificate_pem; }

void FakeGasStation::push_sponsor(gasstation::SponsorResponse reply) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor.pushed.push_back({std::move(reply), grpc::Status::OK});
}
// The queued reply keeps a default message next to the given status.
void FakeGasStation::push_sponsor_status(grpc::Status status) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor.pushed.push_back({{}, std::move(status)});
}
// Changes only the reply used once the queue is empty; queued replies stay.
void FakeGasStation::set_sponsor(gasstation::SponsorResponse reply) {
  std::lock_guard lock(state_->mutex);
  state_->sponsor.standing = {std::move(reply), grpc::Status::OK};
}
// An empty handler falls back to `standing` again.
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

// Notifying after the lock is released wakes hung calls, which then see the new id and let go.
void FakeGasStation::set_fault(std::string method, GasStationFault fault) {
  {
    std::lock_guard lock(state_->mutex);
    state_->faults[std::move(method)] = {std::move(fault), state_->next_fault_id++};
  }
  state_->fault_changed.notify_all();
}

// Only the exact key is erased, so a "*" entry still applies to this method.
void FakeGasStation::clear_fault(const std::string& method) {
  {
    std::lock_guard lock(state_->mutex);
    state_->faults.erase(method);
  }
  state_->fault_changed.notify_all();
}

void FakeGasStation::clear_faults() {
  {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
  }
  state_->fault_changed.notify_all();
}

// Returns a copy, so later calls do not change what the test holds.
std::vector<GasStationCall> FakeGasStation::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

// Filters by handler name, for example "SponsorTransaction".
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
