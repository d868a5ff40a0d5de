#pragma once
// The multichain deposit forwarder's instruction that creates a receiver account.
#include <array>
#include <cstdint>
#include <string_view>

#include "p_tarvo/build_error.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/instruction.hpp"

namespace p_multichain_deposit_forwarder {

inline constexpr const tarvo_pubkey::Pubkey& ID = tarvo_program_ids::MULTICHAIN_DEPOSIT_FORWARDER_PROGRAM_ID;

namespace instructions {

struct MultichainReceiver {
  /// The destination address text, cut to 128 bytes and filled up with zero bytes.
  std::array<std::uint8_t, 128> receiver{};
  std::uint32_t chain_id = 0;

  static MultichainReceiver from_text(std::string_view destination, std::uint32_t chain_id);

  friend bool operator==(const MultichainReceiver&, const MultichainReceiver&) = default;
};

namespace builder {

/// Accounts: payer (S W), receiver account (W, derived), system program. Data: tag 0, the
/// 128 receiver bytes and the chain id as u32, 133 bytes.
p_tarvo::BuildResult<tarvo_instruction::Instruction> initialize_multichain_receiver(
    const tarvo_pubkey::Pubkey& program_id, const tarvo_pubkey::Pubkey& payer, const MultichainReceiver& receiver);

}  // namespace builder
}  // namespace instructions

namespace pda {

/// "multichain", SHA-256 of the 128 receiver bytes, chain id u32 LE.
p_tarvo::BuildResult<tarvo_pubkey::Pubkey> receiver_address(const tarvo_pubkey::Pubkey& program_id,
                                                            const std::array<std::uint8_t, 128>& receiver,
                                                            std::uint32_t chain_id);

}  // namespace pda
}  // namespace p_multichain_deposit_forwarder
