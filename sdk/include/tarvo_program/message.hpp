#pragma once
// Legacy messages: the account keys a transaction touches, the header that says which
// must sign and which are read-only, a recent blockhash and the compiled program calls.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

#include "tarvo_hash/hash.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/instruction.hpp"
#include "tarvo_short_vec/short_vec.hpp"

namespace tarvo_program::message {

using tarvo_hash::Hash;
using tarvo_instruction::Instruction;
using tarvo_pubkey::Pubkey;

struct MessageHeader {
  std::uint8_t numRequiredSignatures = 0;
  std::uint8_t numReadonlySignedAccounts = 0;
  std::uint8_t numReadonlyUnsignedAccounts = 0;
  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

struct MessageHeaderLarge {
  std::uint16_t numSignedAccounts = 0;
  std::uint16_t numReadonlySignedAccounts = 0;
  std::uint16_t numReadonlyUnsignedAccounts = 0;
  friend bool operator==(const MessageHeaderLarge&, const MessageHeaderLarge&) = default;
};

struct CompiledInstruction {
  std::uint8_t programIdIndex = 0;
  std::vector<std::uint8_t> accounts;
  std::vector<std::uint8_t> data;
  friend bool operator==(const CompiledInstruction&, const CompiledInstruction&) = default;
};

enum class CompileErrorKind { AccountIndexOverflow, AddressTableLookupIndexOverflow, UnknownInstructionKey };

struct CompileError {
  CompileErrorKind kind = CompileErrorKind::AccountIndexOverflow;
  Pubkey key;  ///< the key of `UnknownInstructionKey`

  CompileError(CompileErrorKind k = CompileErrorKind::AccountIndexOverflow, Pubkey p = {}) : kind(k), key(p) {}  // NOLINT
  /// The kind's name ("AccountIndexOverflow").
  std::string_view message() const noexcept;
  friend bool operator==(const CompileError&, const CompileError&) = default;
};

[[noreturn]] void throw_exception_from_error(const CompileError& e, const boost::source_location& loc);

namespace compiled_keys {

struct CompiledKeyMeta {
  bool is_signer = false;
  bool is_writable = false;
  bool is_invoked = false;
  friend bool operator==(const CompiledKeyMeta&, const CompiledKeyMeta&) = default;
};

/// The keys of a list of instructions with their merged flags.
struct CompiledKeys {
  std::optional<Pubkey> payer;
  std::unordered_map<Pubkey, CompiledKeyMeta> key_meta_map;

  static CompiledKeys compile(std::span<const Instruction> instructions, const std::optional<Pubkey>& payer);

  /// The header and the ordered keys: writable signers (payer first), read-only signers,
  /// writable non-signers, read-only non-signers, each group in byte order.
  boost::system::result<std::pair<MessageHeaderLarge, std::vector<Pubkey>>, CompileError>
  try_into_message_components_large() &&;
};

}  // namespace compiled_keys

using compiled_keys::CompiledKeys;

/// The compiled form of `instruction` against `keys` (every key must be present).
CompiledInstruction compile_instruction(const Instruction& instruction, std::span<const Pubkey> keys);

namespace legacy {

struct Message {
  MessageHeader header;
  std::vector<Pubkey> accountKeys;
  Hash recentBlockhash;
  std::vector<CompiledInstruction> instructions;

  static boost::system::result<Message, CompileError> new_with_blockhash(std::span<const Instruction> instructions,
                                                                         const std::optional<Pubkey>& payer,
                                                                         const Hash& blockhash);
  /// `new_with_blockhash` with the all-zero blockhash.
  static boost::system::result<Message, CompileError> new_(std::span<const Instruction> instructions,
                                                           const std::optional<Pubkey>& payer) {
    return new_with_blockhash(instructions, payer, Hash());
  }

  /// The message bytes that every signer signs; fails only when a list exceeds 65535.
  boost::system::result<std::vector<std::uint8_t>, tarvo_short_vec::EncodeError> serialize() const;
  /// Exact size of `serialize()`.
  boost::system::result<std::size_t, tarvo_short_vec::EncodeError> serialized_size() const;
  /// Appends the message bytes to `out`.
  boost::system::result<void, tarvo_short_vec::EncodeError> serialize_into(std::vector<std::uint8_t>& out) const;

  /// Whether key `index` must sign.
  bool is_signer(std::size_t index) const noexcept { return index < header.numRequiredSignatures; }

  friend bool operator==(const Message&, const Message&) = default;
};

/// Reads a message from the wire (no checks beyond the format itself).
boost::system::result<Message, tarvo_short_vec::DecodeError> read_message(tarvo_short_vec::Reader& reader);

}  // namespace legacy

using legacy::Message;

}  // namespace tarvo_program::message
