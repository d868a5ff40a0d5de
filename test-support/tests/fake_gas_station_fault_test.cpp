// The fault switches of the fake gas station, seen by a plain gRPC client of the generated
// stub: what each fault gives the caller, that a fault of one method leaves the other alone,
// and that a hung call ends when the caller's deadline passes or the fault is cleared.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "gasstation.grpc.pb.h"
#include "test_support/fake_gas_station.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeGasStation;
using test_support::GasStationFault;

// Shared by the fake's constructor and the x-api-key header of each call.
constexpr const char* kKey = "station-key";

class GasStationFaults : public ::testing::Test {
 protected:
  // Scripts a full reply for both methods, so a test can tell a faulted answer from the normal one
  // by its fields.
  void SetUp() override {
    gasstation::SponsorResponse sponsored;
    sponsored.set_signed_transaction("sponsored bytes");
    sponsored.set_gas_coin_used("0xc01");
    sponsored.set_sponsor_address("0x5a");
    sponsored.set_sponsor_signature("c2lnbmF0dXJl");
    station_.set_sponsor(sponsored);
    gasstation::ReleaseResponse released;
    released.set_released(true);
    station_.set_release(released);
  }

  // Only the reply of the called method is filled; the other stays default.
  struct Answer {
    grpc::Status status;
    gasstation::SponsorResponse sponsor;
    gasstation::ReleaseResponse release;
  };

  // One call of `method` with the right key and the given deadline.
  Answer call(const std::string& method, std::chrono::milliseconds deadline = 5s) {
    grpc::ClientContext context;
    context.AddMetadata("x-api-key", kKey);
    // The deadline bounds how long a hang fault can hold the call.
    context.set_deadline(std::chrono::system_clock::now() + deadline);
    Answer answer;
    // Any other method name calls ReleaseGasCoin.
    if (method == "SponsorTransaction") {
      gasstation::SponsorRequest request;
      request.set_request_id("8f2c4b1e-0d3a-4c5b-9e6f-7a8b9c0d1e2f");
      answer.status = stub_->SponsorTransaction(&context, request, &answer.sponsor);
    } else {
      gasstation::ReleaseRequest request;
      request.set_gas_coin("0xc01");
      answer.status = stub_->ReleaseGasCoin(&context, request, &answer.release);
    }
    return answer;
  }

  // Declared before stub_ because the stub's initializer reads station_.port() and members are
  // built in declaration order.
  FakeGasStation station_{kKey};
  std::unique_ptr<gasstation::GasStation::Stub> stub_ = gasstation::GasStation::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(station_.port()), grpc::InsecureChannelCredentials()));
};

TEST_F(GasStationFaults, EachFaultGivesTheCallerItsOwnAnswer) {
  const auto fault = [](GasStationFault::Kind kind) {
    GasStationFault f;
    f.kind = kind;
    return f;
  };
  GasStationFault internal = fault(GasStationFault::Kind::status);
  internal.code = grpc::StatusCode::INTERNAL;
  internal.message = "coin pool exhausted";
  // 50 ms stays well under the loop's 500 ms deadline, so the late reply still arrives OK with its
  // fields.
  GasStationFault late = fault(GasStationFault::Kind::delay);
  late.delay = 50ms;
  struct Row {
    const char* name;
    GasStationFault fault;
    grpc::StatusCode code;
    const char* message;
    bool fields;  // the reply carries the scripted fields
  };
  // Each row runs once per method; fields false expects an empty sponsor reply or released false.
  const Row rows[] = {
      {"a status with its message", internal, grpc::StatusCode::INTERNAL, "coin pool exhausted", false},
      {"the default status", fault(GasStationFault::Kind::status), grpc::StatusCode::UNAVAILABLE,
       "gas station unavailable", false},
      {"a reply without its fields", fault(GasStationFault::Kind::malformed), grpc::StatusCode::OK, "", false},
      {"a late reply", late, grpc::StatusCode::OK, "", true},
      {"a hang past the caller's deadline", fault(GasStationFault::Kind::hang), grpc::StatusCode::DEADLINE_EXCEEDED, "",
       false},
  };
  for (const Row& row : rows) {
    for (const std::string method : {"SponsorTransaction", "ReleaseGasCoin"}) {
      SCOPED_TRACE(std::string(row.name) + " on " + method);
      // Counted first, since earlier rows and methods already left calls recorded.
      const auto before = station_.calls(method).size();
      station_.set_fault(method, row.fault);
      // 500 ms lets the hang row end as DEADLINE_EXCEEDED quickly while the 50 ms delay row still
      // passes.
      const Answer answer = call(method, 500ms);
      // Cleared before the checks so a failed expectation cannot leave a fault set for the next
      // row.
      station_.clear_faults();
      EXPECT_EQ(answer.status.error_code(), row.code) << answer.status.error_message();
      // An empty message in a row skips the message check.
      if (*row.message != '\0') {
        EXPECT_EQ(answer.status.error_message(), row.message);
      }
      if (method == "SponsorTransaction") {
        EXPECT_EQ(answer.sponsor.gas_coin_used(), row.fields ? "0xc01" : "");
        EXPECT_EQ(answer.sponsor.signed_transaction(), row.fields ? "sponsored bytes" : "");
      } else {
        EXPECT_EQ(answer.release.released(), row.fields);
      }
      EXPECT_EQ(station_.calls(method).size(), before + 1) << "a faulted call is still recorded";
    }
  }
}

TEST_F(GasStationFaults, AFaultOfOneMethodLeavesTheOtherAloneAndTheStarTakesBoth) {
  GasStationFault unavailable;
  unavailable.kind = GasStationFault::Kind::status;
  station_.set_fault("SponsorTransaction", unavailable);
  EXPECT_EQ(call("SponsorTransaction").status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_TRUE(call("ReleaseGasCoin").status.ok());
  station_.clear_fault("SponsorTransaction");
  EXPECT_TRUE(call("SponsorTransaction").status.ok());

  // The "*" key is expected to fault both methods at once.
  station_.set_fault("*", unavailable);
  EXPECT_EQ(call("SponsorTransaction").status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(call("ReleaseGasCoin").status.error_code(), grpc::StatusCode::UNAVAILABLE);
  station_.clear_faults();
  EXPECT_TRUE(call("ReleaseGasCoin").status.ok());
}

TEST_F(GasStationFaults, ClearingAHangLetsTheHungCallGo) {
  GasStationFault hang;
  hang.kind = GasStationFault::Kind::hang;
  station_.set_fault("SponsorTransaction", hang);
  // A 60 s deadline, so within the waits below only clearing the fault can end this call.
  auto hung = std::async(std::launch::async, [this] { return call("SponsorTransaction", 60s); });
  // The call is recorded on arrival, before it hangs.
  for (int i = 0; i < 500 && station_.calls("SponsorTransaction").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(station_.calls("SponsorTransaction").size(), 1u);
  // Setting another method's fault does not let it go.
  station_.set_fault("ReleaseGasCoin", hang);
  // 100 ms with no answer shows the call is still hung.
  EXPECT_EQ(hung.wait_for(100ms), std::future_status::timeout);
  station_.clear_fault("SponsorTransaction");
  ASSERT_EQ(hung.wait_for(10s), std::future_status::ready);
  // A released hang is expected to answer UNAVAILABLE, not the scripted reply.
  EXPECT_EQ(hung.get().status.error_code(), grpc::StatusCode::UNAVAILABLE);
}

// Builds its own fake and stub so it can destroy the fake mid-call, which the fixture's member
// cannot be.
TEST_F(GasStationFaults, AStationStoppedWithAHungCallEnds) {
  auto station = std::make_unique<FakeGasStation>(kKey);
  auto stub = gasstation::GasStation::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(station->port()), grpc::InsecureChannelCredentials()));
  GasStationFault hang;
  hang.kind = GasStationFault::Kind::hang;
  station->set_fault("*", hang);
  auto hung = std::async(std::launch::async, [&stub] {
    grpc::ClientContext context;
    context.AddMetadata("x-api-key", kKey);
    context.set_deadline(std::chrono::system_clock::now() + 60s);
    gasstation::ReleaseResponse reply;
    return stub->ReleaseGasCoin(&context, gasstation::ReleaseRequest(), &reply);
  });
  // Polls at most 500 times 10 ms, about five seconds, until the fake has recorded the hung call.
  for (int i = 0; i < 500 && station->calls().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(station->calls().size(), 1u);
  // Destroying the fake while the call hangs must not block; the call only has to end with some
  // error.
  station.reset();
  ASSERT_EQ(hung.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(hung.get().ok());
}

// Names are matched exactly: an unknown kind, a lower-case code and OK all give nullopt.
TEST(GasStationFaultNames, KindsAndStatusCodesAreReadByTheirNames) {
  EXPECT_EQ(GasStationFault::kind_named("hang"), GasStationFault::Kind::hang);
  EXPECT_EQ(GasStationFault::kind_named("malformed"), GasStationFault::Kind::malformed);
  EXPECT_EQ(GasStationFault::kind_named("reset"), std::nullopt);
  EXPECT_EQ(GasStationFault::code_named("UNAVAILABLE"), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(GasStationFault::code_named("INTERNAL"), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(GasStationFault::code_named("DEADLINE_EXCEEDED"), grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_EQ(GasStationFault::code_named("OK"), std::nullopt);
  EXPECT_EQ(GasStationFault::code_named("unavailable"), std::nullopt);
}

}  // namespace
