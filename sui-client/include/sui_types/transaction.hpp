#pragma once
// Sui transaction data as the service builds it: a programmable transaction of Move calls
// with pure and object inputs, its sender, its gas data and its expiration; BCS both ways.
//
// Only these variants are read and written; any other variant index (another transaction
// kind, command, input or expiration) is a decode error, as are a length past the end and
// bytes left after the data.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>

#include "sui_types/base_types.hpp"
#include "sui_types/bcs.hpp"
#include "sui_types/digests.hpp"
#include "sui_types/type_tag.hpp"

namespace sui_types::transaction {

using base_types::ObjectID;
using base_types::ObjectRef;
using base_types::SequenceNumber;
using base_types::SuiAddress;

/// A shared object input: its id, the version at which it became shared, and whether the
/// transaction takes it by mutable reference.
struct SharedObject {
  ObjectID id;
  SequenceNumber initial_shared_version = 0;
  bool mutable_ = false;
  friend bool operator==(const SharedObject&, const SharedObject&) = default;
};

/// An object input: owned or immutable (by reference; BCS variant 0) or shared (1).
using ObjectArg = std::variant<ObjectRef, SharedObject>;

/// BCS bytes of a pure value (an address, a number, a vector…).
struct Pure {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Pure&, const Pure&) = default;
};

/// A transaction input (BCS variants Pure 0, Object 1).
using CallArg = std::variant<Pure, ObjectArg>;

/// An argument of a command (BCS variants GasCoin 0, Input 1, Result 2, NestedResult 3).
struct Argument {
  enum class Kind : std::uint8_t { GasCoin = 0, Input = 1, Result = 2, NestedResult = 3 };
  Kind kind = Kind::GasCoin;
  std::uint16_t index = 0;
  std::uint16_t nested = 0;  // NestedResult only

  static Argument gas_coin() { return {Kind::GasCoin, 0, 0}; }
  static Argument input(std::uint16_t i) { return {Kind::Input, i, 0}; }
  friend bool operator==(const Argument&, const Argument&) = default;
};

struct ProgrammableMoveCall {
  ObjectID package;
  std::string module;
  std::string function;
  std::vector<type_tag::TypeTag> type_arguments;
  std::vector<Argument> arguments;
  friend bool operator==(const ProgrammableMoveCall&, const ProgrammableMoveCall&) = default;
};

/// A command; only `MoveCall` (BCS variant 0) is built here.
using Command = ProgrammableMoveCall;

struct ProgrammableTransaction {
  std::vector<CallArg> inputs;
  std::vector<Command> commands;
  friend bool operator==(const ProgrammableTransaction&, const ProgrammableTransaction&) = default;
};

struct GasData {
  std::vector<ObjectRef> payment;
  SuiAddress owner;
  std::uint64_t price = 0;
  std::uint64_t budget = 0;
  friend bool operator==(const GasData&, const GasData&) = default;
};

/// Expiration: none (BCS variant 0) or an epoch (1).
using TransactionExpiration = std::optional<std::uint64_t>;

/// `TransactionData::V1`, with the programmable transaction as its kind.
struct TransactionData {
  ProgrammableTransaction kind;
  SuiAddress sender;
  GasData gas_data;
  TransactionExpiration expiration;

  std::vector<std::uint8_t> to_bcs() const;
  /// Reads the whole input as transaction data.
  static bcs::Result<TransactionData> from_bcs(std::span<const std::uint8_t> bytes);
  /// BLAKE2b-256 of "TransactionData::" and the BCS bytes.
  digests::TransactionDigest digest() const;

  friend bool operator==(const TransactionData&, const TransactionData&) = default;
};

/// BCS of a type tag and reading one (nesting bounded by `type_tag::kMaxTypeDepth`).
void write_type_tag(bcs::Writer& w, const type_tag::TypeTag& tag);
bcs::Result<type_tag::TypeTag> read_type_tag(bcs::Reader& r);

/// BCS of an address as a pure input: its 32 bytes.
Pure pure_address(const SuiAddress& address);

/// BLAKE2b-256 of `bytes`.
std::array<std::uint8_t, 32> blake2b256(std::span<const std::uint8_t> bytes);

}  // namespace sui_types::transaction
