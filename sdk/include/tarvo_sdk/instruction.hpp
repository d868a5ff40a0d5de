#pragma once
// One program call as the service builds it: the program id, the account entries in the
// order the program expects them, and opaque data bytes.
#include <concepts>
#include <cstdint>
#include <utility>
#include <vector>

#include "borsh/borsh.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace tarvo_instruction {

using tarvo_pubkey::Pubkey;

/// An account entry of an instruction.
struct InstructionAccountRef {
  Pubkey pubkey;
  bool is_signer = false;
  bool is_writable = false;

  /// A writable entry.
  static InstructionAccountRef writable(const Pubkey& key, bool is_signer) { return {key, is_signer, true}; }
  /// A read-only entry.
  static InstructionAccountRef readonly(const Pubkey& key, bool is_signer) { return {key, is_signer, false}; }

  friend bool operator==(const InstructionAccountRef&, const InstructionAccountRef&) = default;
};

/// The usual name of an account entry.
using AccountMeta = InstructionAccountRef;

/// A record with a Borsh writer: `serialize(borsh::Writer&) const -> borsh::Result<void>`.
template <class R>
concept BorshRecord = requires(const R& r, borsh::Writer& w) {
  { r.serialize(w) } -> std::same_as<borsh::Result<void>>;
};

struct Instruction {
  Pubkey program_id;
  std::vector<InstructionAccountRef> accounts;
  std::vector<std::uint8_t> data;

  /// An instruction with the given data bytes.
  static Instruction new_with_bytes(const Pubkey& program_id, std::vector<std::uint8_t> data,
                                    std::vector<InstructionAccountRef> accounts) {
    return Instruction{program_id, std::move(accounts), std::move(data)};
  }

  /// An instruction whose data are the Borsh bytes of `record`; fails only when the
  /// record cannot be written (a NaN, for one).
  template <BorshRecord R>
  static borsh::Result<Instruction> new_with_borsh(const Pubkey& program_id, const R& record,
                                                   std::vector<InstructionAccountRef> accounts) {
    borsh::Writer writer;
    auto written = record.serialize(writer);
    if (!written) return written.error();
    return Instruction{program_id, std::move(accounts), writer.take()};
  }

  friend bool operator==(const Instruction&, const Instruction&) = default;
};

}  // namespace tarvo_instruction
