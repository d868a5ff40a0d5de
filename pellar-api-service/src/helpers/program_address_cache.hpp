#pragma once
// Program addresses that follow from the configuration and a token alone (a chain's operator
// account, a token's unified-mint account and Tarvo mint), remembered once derived: a
// derivation hashes and tries bumps until an address falls off the curve, tens of
// microseconds that a quote would otherwise pay for each of them. An address is a pure
// function of its seeds, so a remembered one never goes stale. The cache holds at most its
// capacity; past it, addresses are derived and not kept, so requests naming ever new tokens
// cannot grow it. Copies of the handle that holds it share it; any thread may use it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pellar_runtime/concurrent_map.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace helpers::program_address_cache {

/// The most addresses held: every chain's operator account and a few thousand tokens.
inline constexpr std::size_t kCapacity = 4096;

/// The key of one address: what it is, the chain id and the bytes of the seed that varies.
std::string key_of(std::string_view kind, std::uint32_t chain_id, std::span<const std::uint8_t> bytes);
std::string key_of(std::string_view kind, std::uint32_t chain_id, std::string_view text);

class ProgramAddressCache {
 public:
  explicit ProgramAddressCache(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  /// The address remembered under `key`, else what `derive()` gives (a result holding a
  /// public key or an error), remembered when it is an address and there is room.
  template <class Derive>
  auto get_or_derive(const std::string& key, Derive&& derive) -> decltype(derive()) {
    if (auto known = addresses_.get(key)) return *known;
    auto derived = std::forward<Derive>(derive)();
    if (derived && addresses_.size() < capacity_) addresses_.insert_or_assign(key, *derived);
    return derived;
  }

  std::size_t size() const noexcept { return addresses_.size(); }

 private:
  std::size_t capacity_;
  pellar_runtime::ConcurrentMap<std::string, tarvo_pubkey::Pubkey> addresses_;
};

}  // namespace helpers::program_address_cache
