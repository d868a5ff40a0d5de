/*
 * Loads a JSON file of recorded reference vectors once and hands out its strings and decoded bytes
 * by key path. The transaction builders rebuild, field by field, the Move call the vectors encode.
 * Tests compare these builders' encodings against the recorded bytes and digests. `built` and
 * `sponsored` differ only in the gas coin and the gas owner.
 */
#pragma once
// Vectors made once with the official Sui TypeScript SDK (@mysten/sui 2.33.1), kept in
// tests/data/sdk_vectors.json: key texts, addresses, transaction bytes, digests and
// signatures.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <json_record/value.hpp>

#include "pellar_runtime/base64.hpp"
#include "sui_types/transaction.hpp"

namespace sdk_vectors {

// The parsed file lives in a function-local static, so it is read and parsed on the first call
// only and shared by every later call. A parse failure throws `runtime_error`, carrying the
// parser's message, out of that first call.
inline const json_record::Value& all() {
  static const json_record::Value vectors = [] {
    std::ifstream in(std::string(PELLAR_TEST_DIR) + "/data/sdk_vectors.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json_record::parse(text.str());
    if (!parsed) throw std::runtime_error("sdk_vectors.json: " + parsed.error().message());
    return std::move(*parsed);
  }();
  return vectors;
}

// Walks the parsed tree one key per level from the root. For example, {"keys", "ed25519",
// "address"} reads `keys`, then its `ed25519` member, then that member's `address` string.
inline std::string text(std::initializer_list<std::string_view> path) {
  const json_record::Value* v = &all();
  for (auto key : path) v = v->find(key);
  return v->as_string();
}

// Reads the string at the path and returns its base64-decoded bytes.
inline std::vector<std::uint8_t> base64(std::initializer_list<std::string_view> path) {
  return *pellar_runtime::base64_decode(text(path));
}

// Reads two hex digits per byte and drops a trailing odd digit. For example, "abc" gives {0xab}.
inline std::vector<std::uint8_t> hex(const std::string& h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Concatenates `part` `times` times. A count of zero or less gives an empty string.
inline std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// The Move call the vectors were made of, with the given gas data.
inline sui_types::transaction::TransactionData sweep_account_call(sui_types::transaction::GasData gas) {
  using namespace sui_types::transaction;
  // 31 copies of "ab" plus "cd" make 64 hex digits, so the package ID is 32 bytes ending in 0xcd.
  const auto package = *ObjectID::parse("0x" + repeat("ab", 31) + "cd");
  TransactionData data;
  data.kind.inputs.push_back(pure_address(*SuiAddress::parse("0x" + repeat("01", 32))));
  data.kind.inputs.push_back(ObjectArg(SharedObject{*ObjectID::parse("0x" + std::string(64, '1')), 12345, true}));
  // The type argument is the package's own `liquidity_pool::LIQUIDITY_POOL` struct, with no type
  // parameters.
  sui_types::type_tag::StructTag witness{package.to_address(), "liquidity_pool", "LIQUIDITY_POOL", {}};
  // The call passes input 0 (the pure address) and input 1 (the shared object), in that order.
  data.kind.commands.push_back(ProgrammableMoveCall{package,
                                                    "liquidity_pool",
                                                    "create_sweep_account_for_user",
                                                    {sui_types::type_tag::TypeTag::structure(witness)},
                                                    {Argument::input(0), Argument::input(1)}});
  // The sender is the ed25519 key's address recorded in the vectors.
  data.sender = *SuiAddress::parse(text({"keys", "ed25519", "address"}));
  data.gas_data = std::move(gas);
  return data;
}

// Gas is paid from a coin owned by the sender itself. The last two values, 750 and 9000000, match
// `sponsored`.
inline sui_types::transaction::TransactionData built() {
  using namespace sui_types::transaction;
  return sweep_account_call(
      GasData{{ObjectRef{*ObjectID::parse("0x" + std::string(64, '2')), 77,
                         *sui_types::digests::Digest::parse("JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG")}},
              *SuiAddress::parse(text({"keys", "ed25519", "address"})),
              750,
              9000000});
}

// The gas owner is the recorded sponsor address rather than the sender. The coin's version is the
// largest u64, 18446744073709551615.
inline sui_types::transaction::TransactionData sponsored() {
  using namespace sui_types::transaction;
  return sweep_account_call(
      GasData{{ObjectRef{*ObjectID::parse("0x" + std::string(64, '3')), 18446744073709551615ull,
                         *sui_types::digests::Digest::parse("4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi")}},
              *SuiAddress::parse(text({"sponsored", "sponsor_address"})),
              750,
              9000000});
}

}  // namespace sdk_vectors
