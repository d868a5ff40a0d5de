#pragma once
// A concurrent in-memory cache whose entries expire a fixed time after they were last
// written, measured on the injected clock's monotonic time. Reads hand out copies and never
// extend an entry's life; an insert replaces the entry and restarts it. Expired entries are
// never returned and are swept out by the cache itself: an expired entry that a read meets
// is removed, and every insert past the sweep interval sweeps all shards.
//
// A capacity may bound the number of entries: an insert of a new key into a full cache first
// sweeps out the expired entries and, if the cache is still full, drops the entry written
// longest ago (never the one just written).
//
// The map is split into shards, each behind its own reader-writer lock, so readers of
// different keys (and readers of one key) do not wait on each other; no lock is held
// outside the cache's own calls. Each shard keeps its keys in the order of their last write,
// so a sweep touches only the expired entries and the oldest write is the first of one shard:
// an insert into a full cache costs a look at each shard's first entry, not a scan.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pellar_runtime/clock.hpp"

namespace pellar_runtime {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class ExpiringCache {
 public:
  using Duration = std::chrono::steady_clock::duration;

  /// `time_to_live`: how long an entry stays after its last write. `sweep_interval`: how
  /// often an insert sweeps every shard (by default the shorter of the time to live and one
  /// minute). `capacity`: the most entries held at once (by default no bound).
  ExpiringCache(Clock& clock, Duration time_to_live, std::optional<Duration> sweep_interval = std::nullopt,
                std::size_t shard_count = 16, std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : clock_(&clock),
        time_to_live_(time_to_live),
        sweep_interval_(sweep_interval.value_or(std::min<Duration>(time_to_live, std::chrono::minutes(1)))),
        capacity_(std::max<std::size_t>(capacity, 1)),
        shards_(std::max<std::size_t>(shard_count, 1)),
        next_sweep_(rep(clock.steady_now() + sweep_interval_)) {}

  ExpiringCache(const ExpiringCache&) = delete;
  ExpiringCache& operator=(const ExpiringCache&) = delete;

  /// A copy of the unexpired entry under `key`, or nothing.
  std::optional<Value> get(const Key& key) const {
    Shard& shard = shard_for(key);
    const auto now = clock_->steady_now();
    {
      std::shared_lock lock(shard.mutex);
      auto it = shard.entries.find(key);
      if (it == shard.entries.end()) return std::nullopt;
      if (!expired(it->second, now)) return it->second.value;
    }
    // Met an expired entry: take it out, unless a writer renewed it meanwhile.
    std::unique_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it != shard.entries.end() && expired(it->second, now)) {
      erase(shard, it);
      count_.fetch_sub(1, std::memory_order_relaxed);
    }
    return std::nullopt;
  }

  /// Stores `value` under `key`, replacing any entry there, with a fresh time to live.
  void insert(Key key, Value value) {
    bool added = false;
    auto now = clock_->steady_now();
    {
      Shard& shard = shard_for(key);
      std::unique_lock lock(shard.mutex);
      if (count_.load(std::memory_order_relaxed) >= capacity_ && !shard.entries.contains(key)) {
        lock.unlock();
        make_room(key);
        lock.lock();
      }
      // Read under the lock, so that each shard's write order is also the order of the times.
      now = clock_->steady_now();
      auto it = shard.entries.find(key);
      if (it != shard.entries.end()) {
        it->second.value = std::move(value);
        it->second.written_at = now;
        shard.order.splice(shard.order.end(), shard.order, it->second.order);
      } else {
        it = shard.entries.emplace(std::move(key), Entry{std::move(value), now, {}}).first;
        it->second.order = shard.order.insert(shard.order.end(), &it->first);
        added = true;
      }
    }
    if (added) count_.fetch_add(1, std::memory_order_relaxed);
    auto due = next_sweep_.load(std::memory_order_relaxed);
    if (rep(now) >= due &&
        next_sweep_.compare_exchange_strong(due, rep(now + sweep_interval_), std::memory_order_relaxed)) {
      sweep();
    }
  }

  /// Removes every expired entry; returns how many went.
  std::size_t sweep() {
    const auto now = clock_->steady_now();
    std::size_t removed = 0;
    for (Shard& shard : shards_) {
      std::unique_lock lock(shard.mutex);
      while (!shard.order.empty()) {
        auto it = shard.entries.find(*shard.order.front());
        if (!expired(it->second, now)) break;
        erase(shard, it);
        ++removed;
      }
    }
    count_.fetch_sub(removed, std::memory_order_relaxed);
    return removed;
  }

  /// Entries held, expired ones not yet swept included.
  std::size_t size() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      total += shard.entries.size();
    }
    return total;
  }

  Duration time_to_live() const { return time_to_live_; }
  std::size_t capacity() const { return capacity_; }

 private:
  // The keys of a shard, oldest write first; they point at the map's own keys, which stay
  // where they are when the map rehashes.
  using Order = std::list<const Key*>;
  struct Entry {
    Value value;
    std::chrono::steady_clock::time_point written_at;
    typename Order::iterator order;
  };
  using Entries = std::unordered_map<Key, Entry, Hash, Equal>;
  struct Shard {
    mutable std::shared_mutex mutex;
    Entries entries;
    Order order;
  };

  // Under the shard's unique lock.
  static void erase(Shard& shard, typename Entries::iterator it) {
    shard.order.erase(it->second.order);
    shard.entries.erase(it);
  }

  static Duration::rep rep(std::chrono::steady_clock::time_point t) { return t.time_since_epoch().count(); }

  bool expired(const Entry& entry, std::chrono::steady_clock::time_point now) const {
    return now - entry.written_at >= time_to_live_;
  }

  Shard& shard_for(const Key& key) const { return shards_[Hash{}(key) % shards_.size()]; }

  // Frees one place for a new entry: the expired entries go first, then the oldest writes,
  // until the cache holds fewer than its capacity. `incoming` is the key about to be added.
  void make_room(const Key& incoming) {
    if (sweep() > 0 && count_.load(std::memory_order_relaxed) < capacity_) return;
    while (count_.load(std::memory_order_relaxed) >= capacity_) {
      Shard* oldest_shard = nullptr;
      std::chrono::steady_clock::time_point oldest_at = std::chrono::steady_clock::time_point::max();
      for (Shard& shard : shards_) {
        std::shared_lock lock(shard.mutex);
        if (auto first = first_other_than(shard, incoming); first != shard.order.end()) {
          const auto at = shard.entries.find(**first)->second.written_at;
          if (at < oldest_at) {
            oldest_at = at;
            oldest_shard = &shard;
          }
        }
      }
      if (!oldest_shard) return;
      std::unique_lock lock(oldest_shard->mutex);
      if (auto first = first_other_than(*oldest_shard, incoming); first != oldest_shard->order.end()) {
        auto it = oldest_shard->entries.find(**first);
        if (it->second.written_at == oldest_at) {
          erase(*oldest_shard, it);
          count_.fetch_sub(1, std::memory_order_relaxed);
        }
      }
    }
  }

  // The shard's oldest write other than `incoming` (which another writer may have added).
  static typename Order::iterator first_other_than(Shard& shard, const Key& incoming) {
    auto first = shard.order.begin();
    if (first != shard.order.end() && Equal{}(**first, incoming)) ++first;
    return first;
  }

  Clock* clock_;
  Duration time_to_live_;
  Duration sweep_interval_;
  std::size_t capacity_;
  mutable std::atomic<std::size_t> count_{0};
  mutable std::vector<Shard> shards_;
  std::atomic<Duration::rep> next_sweep_;
};

}  // namespace pellar_runtime
