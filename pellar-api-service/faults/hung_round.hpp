#pragma once
// Rounds of hung outside calls: the rows of a round hang together, each on a call that no
// other row of the round makes first, so a round costs one time-out (or one run of every
// retried time-out); bystander routes beside them keep their own pace, and "/health" keeps
// answering at once.
#include <functional>
#include <future>

#include "fault_fixture.hpp"

namespace faults {

// Time-out rows get more slack than quick ones: the time-out itself is measured by the
// service's own timers on a loaded machine.
inline constexpr auto kHangSlack = 15s;

struct HungRow {
  const char* route;
  Call call;
  unsigned status;
  std::string text;                 // a part of the reply's "message" ("" for a 200)
  std::chrono::milliseconds bound;  // the client's time-out, every attempt, and slack
};

// One hung call of a route, run on its own while a round is in flight.
struct HungPhase {
  const char* service;
  const char* method;
  unsigned status;
  std::string text;
  std::chrono::milliseconds bound;
};

using RequestCounts = std::map<std::string, std::int64_t>;

struct Bystander {
  const char* name;
  Call (*make)();
};

class HungUpstreams : public UpstreamFaults {
 protected:
  // Hangs `hung` ("service", "method") pairs, sends every row at once, checks each
  // bystander beside them against its own pace without the hang, runs `meanwhile` while
  // the rows are still in flight, then checks each row's reply.
  void run_round(const std::vector<std::pair<std::string, std::string>>& hung, std::vector<HungRow> rows,
                 const std::vector<Bystander>& bystanders,
                 const std::function<void(const RequestCounts& before)>& meanwhile = {}) {
    std::vector<RawReply> baselines;
    for (const auto& bystander : bystanders) baselines.push_back(send(bystander.make(), 60s));
    std::vector<Call> bystander_calls;
    for (const auto& bystander : bystanders) bystander_calls.push_back(bystander.make());
    HealthProber prober(port_);
    const RequestCounts before = request_counts();
    for (const auto& [service, method] : hung) set_fault(service, method, json::object{{"fault", "hang"}});
    std::vector<std::future<RawReply>> replies;
    for (const auto& row : rows) {
      replies.push_back(std::async(std::launch::async, [&row] { return send(row.call, row.bound + 30s); }));
    }
    std::this_thread::sleep_for(300ms);  // the rows are in flight
    for (std::size_t i = 0; i < bystanders.size(); ++i) {
      SCOPED_TRACE(std::string(bystanders[i].name) + " beside the hung calls");
      const auto reply = send(bystander_calls[i], 60s);
      EXPECT_EQ(reply.status, baselines[i].status) << reply.body;
      EXPECT_LE(reply.took, baselines[i].took + 2s);
    }
    if (meanwhile) meanwhile(before);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(rows[i].route) + " beside hung calls");
      const RawReply reply = replies[i].get();
      std::printf("[fault] %s | hang -> %u in %lld ms: %.160s\n", rows[i].route, reply.status,
                  static_cast<long long>(reply.took.count()), reply.body.c_str());
      check_reply(reply, rows[i].status, rows[i].text.c_str(), rows[i].bound);
    }
    clear_faults();
    ASSERT_TRUE(alive()) << service_->err();
    EXPECT_EQ(prober.failures(), 0u);
    EXPECT_LE(prober.slowest(), kBesideHungBound) << prober.probes() << " probes";
    std::printf("[fault] /health beside hung calls: %zu probes, slowest %lld ms\n", prober.probes(),
                static_cast<long long>(prober.slowest().count()));
  }

  // Each phase in turn: its call hung, one request of `make`, its call let go again.
  static void run_phases(const char* route, Call (*make)(), const std::vector<HungPhase>& phases) {
    for (const auto& phase : phases) {
      const std::string pair = std::string(phase.service) + " " + phase.method;
      SCOPED_TRACE(std::string(route) + " with " + pair + " hung");
      const Call call = make();
      const RequestCounts before = request_counts();
      set_fault(phase.service, phase.method, json::object{{"fault", "hang"}});
      const RawReply reply = send(call, phase.bound + 30s);
      set_fault(phase.service, phase.method, json::object{{"fault", "none"}});
      std::printf("[fault] %s | %s | hang -> %u in %lld ms: %.200s\n", route, pair.c_str(), reply.status,
                  static_cast<long long>(reply.took.count()), reply.body.c_str());
      EXPECT_EQ(called_since(before).count(pair), 1u) << "the route did not call " << pair;
      check_reply(reply, phase.status, phase.text.c_str(), phase.bound);
      ASSERT_TRUE(alive()) << service_->err();
    }
  }

  // Waits until `pair` has had `count` requests more than in `before` (true), or `limit` has
  // passed (false).
  static bool wait_for_requests(const RequestCounts& before, const std::string& pair, std::int64_t count,
                                std::chrono::milliseconds limit = 60s) {
    const std::int64_t had = before.count(pair) ? before.at(pair) : 0;
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      const auto now = request_counts();
      if (auto it = now.find(pair); it != now.end() && it->second - had >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

inline const Bystander kDocument{"the served document", [] { return Call{"GET", "/api-docs/openapi.json", ""}; }};

}  // namespace faults
