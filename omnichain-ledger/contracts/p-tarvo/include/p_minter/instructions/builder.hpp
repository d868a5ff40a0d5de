#pragma once
// The minter's init_mint instruction (tag 1), its record, and the minter's program
// addresses.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "borsh/borsh.hpp"
#include "p_tarvo/build_error.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/instruction.hpp"

namespace p_minter {

inline constexpr const tarvo_pubkey::Pubkey& ID = tarvo_program_ids::MINTER_PROGRAM_ID;

struct InitMint {
  std::uint32_t chain_id = 0;
  /// The bytes of the token's address text on its chain.
  std::vector<std::uint8_t> token_address;
  /// SHA-256 of `token_address`.
  std::array<std::uint8_t, 32> hashed_token_address{};
  std::uint8_t decimals = 0;
  std::string name;
  std::string symbol;
  /// The link to the token's icon; empty when it has none.
  std::string icon;

  borsh::Result<void> serialize(borsh::Writer& w) const;
  borsh::Result<std::vector<std::uint8_t>> try_to_vec() const;
  static borsh::Result<InitMint> deserialize_reader(std::span<const std::uint8_t> data);

  friend bool operator==(const InitMint&, const InitMint&) = default;
};

namespace instructions {

inline constexpr std::uint8_t kInitMintTag = 1;

namespace builder {

/// Accounts: payer (S W), mint authority (W, derived from "mint_authority"), mint (W), rent
/// sysvar, system program, token program. Data: tag 1 and the record.
p_tarvo::BuildResult<tarvo_instruction::Instruction> init_mint(const tarvo_pubkey::Pubkey& program_id,
                                                               const tarvo_pubkey::Pubkey& payer,
                                                               const tarvo_pubkey::Pubkey& mint,
                                                               const InitMint& record);

}  // namespace builder
}  // namespace instructions

namespace pda {

/// "mint_authority".
p_tarvo::BuildResult<tarvo_pubkey::Pubkey> mint_authority_address(const tarvo_pubkey::Pubkey& program_id);
/// "unified", chain id u32 LE, SHA-256 of the token's address text.
p_tarvo::BuildResult<tarvo_pubkey::Pubkey> unified_mint_address(const tarvo_pubkey::Pubkey& program_id,
                                                                std::uint32_t chain_id,
                                                                std::span<const std::uint8_t, 32> hashed_token_address);

}  // namespace pda
}  // namespace p_minter
