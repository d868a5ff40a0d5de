#pragma once
// Filters of a program-accounts query: account data size, a byte comparison at an
// offset, or the token-account-state check.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <json_record/value.hpp>

namespace tarvo_rpc_client_api {

/// The compared bytes, as base58 text, base64 text or raw byte values.
struct MemcmpEncodedBytes {
  struct Base58 {
    std::string text;
    friend bool operator==(const Base58&, const Base58&) = default;
  };
  struct Base64 {
    std::string text;
    friend bool operator==(const Base64&, const Base64&) = default;
  };
  struct Bytes {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  std::variant<Base58, Base64, Bytes> value;
  friend bool operator==(const MemcmpEncodedBytes&, const MemcmpEncodedBytes&) = default;
};

struct MemcmpFilter {
  std::uint64_t offset = 0;
  MemcmpEncodedBytes bytes;

  /// Compares the raw `bytes` at `offset`.
  static MemcmpFilter new_raw_bytes(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
    return {offset, {MemcmpEncodedBytes::Bytes{std::move(bytes)}}};
  }
  static MemcmpFilter new_base58_encoded(std::uint64_t offset, std::string text) {
    return {offset, {MemcmpEncodedBytes::Base58{std::move(text)}}};
  }
  static MemcmpFilter new_base64_encoded(std::uint64_t offset, std::string text) {
    return {offset, {MemcmpEncodedBytes::Base64{std::move(text)}}};
  }
  friend bool operator==(const MemcmpFilter&, const MemcmpFilter&) = default;
};

struct RpcFilterType {
  struct DataSize {
    std::uint64_t size = 0;
    friend bool operator==(const DataSize&, const DataSize&) = default;
  };
  struct TokenAccountState {
    friend bool operator==(const TokenAccountState&, const TokenAccountState&) = default;
  };
  std::variant<DataSize, MemcmpFilter, TokenAccountState> value;

  static RpcFilterType data_size(std::uint64_t size) { return {DataSize{size}}; }
  static RpcFilterType memcmp(MemcmpFilter filter) { return {std::move(filter)}; }
  static RpcFilterType token_account_state() { return {TokenAccountState{}}; }
  friend bool operator==(const RpcFilterType&, const RpcFilterType&) = default;
};

/// {"dataSize": n}, {"memcmp": {"offset", "encoding", "bytes"}} or "tokenAccountState".
json_record::Value write_filter_json(const RpcFilterType& filter);
/// {"offset": n, "encoding": "base58" | "base64" | "bytes", "bytes": text or [byte, …]}.
json_record::Value write_memcmp_json(const MemcmpFilter& filter);

}  // namespace tarvo_rpc_client_api
