#pragma once
// A sharded concurrent map shared by every copy of its handle: the in-memory mirrors of
// chain accounts and the caches that request handling reads while background jobs write.
// Entries are inserted or replaced whole and never removed; a look-up copies the value out
// under the read lock of its shard, so a reader sees the old or the new value, never a mix.
//
// Keys are hashed with a keyed hash (SipHash-2-4 through libsodium's crypto_shorthash)
// under a random key drawn for each map, so keys chosen from outside cannot be made to
// collide in one bucket.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <oneapi/tbb/concurrent_hash_map.h>

namespace pellar_runtime {

/// The bytes a key is hashed over: the text of a string, the object bytes of an integer,
/// or the bytes a key type exposes through `as_bytes()` (a public key, a hash).
template <class Key>
struct ShortHashBytes;

template <>
struct ShortHashBytes<std::string> {
  static std::span<const std::byte> of(const std::string& key) noexcept { return std::as_bytes(std::span(key)); }
};

template <std::integral Key>
struct ShortHashBytes<Key> {
  static std::span<const std::byte> of(const Key& key) noexcept { return std::as_bytes(std::span(&key, 1)); }
};

template <class Key>
  requires requires(const Key& k) { std::as_bytes(k.as_bytes()); }
struct ShortHashBytes<Key> {
  static std::span<const std::byte> of(const Key& key) noexcept { return std::as_bytes(key.as_bytes()); }
};

/// A keyed 64-bit hash of bytes under a key of its own, random unless given.
class ShortHasher {
 public:
  static constexpr std::size_t kKeyBytes = 16;
  using KeyBytes = std::array<unsigned char, kKeyBytes>;

  /// A fresh random key from the operating system's generator.
  ShortHasher();
  explicit ShortHasher(const KeyBytes& key) noexcept : key_(key) {}

  std::uint64_t operator()(std::span<const std::byte> bytes) const noexcept;

 private:
  KeyBytes key_;
};

/// The hash-compare of `tbb::concurrent_hash_map` over a `ShortHasher`.
template <class Key>
class ShortHashCompare {
 public:
  ShortHashCompare() = default;
  explicit ShortHashCompare(ShortHasher hasher) noexcept : hasher_(hasher) {}

  std::size_t hash(const Key& key) const noexcept {
    return static_cast<std::size_t>(hasher_(ShortHashBytes<Key>::of(key)));
  }
  bool equal(const Key& a, const Key& b) const { return a == b; }

 private:
  ShortHasher hasher_;
};

template <class Key, class Value>
class ConcurrentMap {
 public:
  using Table = tbb::concurrent_hash_map<Key, Value, ShortHashCompare<Key>>;

  /// An empty map with a random hash key; copies of this handle share it.
  ConcurrentMap() : table_(std::make_shared<Table>(ShortHashCompare<Key>(ShortHasher()))) {}

  /// A copy of the value under `key`, or nothing.
  std::optional<Value> get(const Key& key) const {
    typename Table::const_accessor entry;
    if (!table_->find(entry, key)) return std::nullopt;
    return entry->second;
  }

  bool contains(const Key& key) const { return table_->count(key) != 0; }

  /// Stores `value` under `key`, replacing the value already there. True when the key was new.
  bool insert_or_assign(Key key, Value value) {
    typename Table::accessor entry;
    const bool inserted = table_->insert(entry, std::move(key));
    entry->second = std::move(value);
    return inserted;
  }

  std::size_t size() const noexcept { return table_->size(); }
  bool empty() const noexcept { return table_->empty(); }

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace pellar_runtime
