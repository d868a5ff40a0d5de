#pragma once
// Bridge request account bytes, written field by field at their offsets (header only; its
// users link the token library for the 256-bit amounts).
#include <array>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace test_support::request_accounts {

class Account {
 public:
  Account(std::size_t len, std::uint8_t kind) : data_(len, 0) { data_[0] = kind; }
  Account& byte(std::size_t at, std::uint8_t v) {
    data_.at(at) = v;
    return *this;
  }
  template <class T>
  Account& le(std::size_t at, T v) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) data_.at(at + i) = static_cast<std::uint8_t>(u >> (8 * i));
    return *this;
  }
  Account& key(std::size_t at, std::uint8_t fill) {
    for (std::size_t i = 0; i < 32; ++i) data_.at(at + i) = fill;
    return *this;
  }
  Account& amount(std::size_t at, const tarvo_cross_chain_primitives::U256& v) {
    for (std::size_t i = 0; i < 32; ++i) data_.at(at + i) = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  Account& bytes(std::size_t at, std::span<const std::uint8_t> b) {
    std::copy(b.begin(), b.end(), data_.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
  Account& text(std::size_t at, std::string_view s) {
    std::memcpy(data_.data() + at, s.data(), s.size());
    return *this;
  }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

}  // namespace test_support::request_accounts
