/*
 * Builds and parses compute-budget instructions, which target `ID` with no accounts. The data is a
 * one-byte `Kind` tag plus its payload. `SetComputeUnitPrice` carries a u64, `Unused` carries
 * nothing, and every other kind carries a u32. `serialize` and `read_compute_budget_instruction`
 * use the same layout, so one reads back what the other writes.
 */
#include "tarvo_sdk/compute_budget.hpp"

namespace tarvo_sdk::compute_budget {

using Kind = ComputeBudgetInstruction::Kind;

tarvo_instruction::Instruction ComputeBudgetInstruction::set_compute_unit_limit(std::uint32_t units) {
  return tarvo_instruction::Instruction::new_with_bytes(
      ID, ComputeBudgetInstruction{Kind::SetComputeUnitLimit, units}.serialize(), {});
}

tarvo_instruction::Instruction ComputeBudgetInstruction::set_compute_unit_price(std::uint64_t micro_lamports) {
  return tarvo_instruction::Instruction::new_with_bytes(
      ID, ComputeBudgetInstruction{Kind::SetComputeUnitPrice, micro_lamports}.serialize(), {});
}

std::vector<std::uint8_t> ComputeBudgetInstruction::serialize() const {
  borsh::Writer w;
  w.write_u8(static_cast<std::uint8_t>(kind));
  switch (kind) {
    case Kind::Unused: break;
    case Kind::SetComputeUnitPrice: w.write_u64(value); break;
    // The shared `value` field is narrowed to its low 32 bits for the u32 kinds.
    default: w.write_u32(static_cast<std::uint32_t>(value)); break;
  }
  return w.take();
}

borsh::Result<ComputeBudgetInstruction> read_compute_budget_instruction(std::span<const std::uint8_t> data) {
  borsh::Reader r(data);
  auto tag = r.read_u8();
  if (!tag) return tag.error();
  // Only tags 0 to 4 are accepted. Any higher tag is rejected before it is cast to `Kind`.
  if (*tag >= 5) return borsh::unexpected_variant_tag(*tag);
  // `value` starts at 0 and stays 0 for `Unused`.
  ComputeBudgetInstruction out{static_cast<Kind>(*tag), 0};
  switch (out.kind) {
    case Kind::Unused: break;
    case Kind::SetComputeUnitPrice: {
      auto v = r.read_u64();
      if (!v) return v.error();
      out.value = *v;
      break;
    }
    default: {
      auto v = r.read_u32();
      if (!v) return v.error();
      out.value = *v;
      break;
    }
  }
  return out;
}

}  // namespace tarvo_sdk::compute_budget
