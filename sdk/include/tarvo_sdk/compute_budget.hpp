#pragma once
// The compute-budget program: instructions without accounts whose data is a tag byte and a
// little-endian payload.
#include <cstdint>
#include <span>
#include <vector>

#include "borsh/borsh.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/instruction.hpp"

namespace tarvo_sdk::compute_budget {

inline constexpr tarvo_pubkey::Pubkey ID =
    tarvo_pubkey::Pubkey::from_str_const("ComputeBudget111111111111111111111111111111");

struct ComputeBudgetInstruction {
  enum class Kind : std::uint8_t {
    Unused = 0,                          // no payload
    RequestHeapFrame = 1,                // u32
    SetComputeUnitLimit = 2,             // u32
    SetComputeUnitPrice = 3,             // u64
    SetLoadedAccountsDataSizeLimit = 4,  // u32
  };

  Kind kind = Kind::Unused;
  /// The payload; 0 for `Unused`, at most 2^32 - 1 for the u32 kinds.
  std::uint64_t value = 0;

  static tarvo_instruction::Instruction set_compute_unit_limit(std::uint32_t units);
  static tarvo_instruction::Instruction set_compute_unit_price(std::uint64_t micro_lamports);

  /// Tag byte, then the payload (4 or 8 bytes, none for `Unused`).
  std::vector<std::uint8_t> serialize() const;

  friend bool operator==(const ComputeBudgetInstruction&, const ComputeBudgetInstruction&) = default;
};

/// Reads one tag and its payload from the front of the data; bytes after the payload are
/// not examined. No byte or a short payload: "Unexpected length of input"; a tag of 5 or
/// more: "Unexpected variant tag: N".
borsh::Result<ComputeBudgetInstruction> read_compute_budget_instruction(std::span<const std::uint8_t> data);

}  // namespace tarvo_sdk::compute_budget
