/*
 * Builds instructions for the deposit-addresses and multichain-forwarder programs, derives the
 * program addresses they write to, and decodes a stored deposit-addresses account. Each builder
 * derives its target account first and returns that derivation's error before it encodes anything.
 * It then emits a one-byte tag of 0 followed by the raw fields, with accounts in a fixed order
 * that the program reads by position.
 */
#include <algorithm>

#include "p_deposit_addresses/instructions/builder.hpp"
#include "p_deposit_addresses/state/deposit_addresses_account.hpp"
#include "p_multichain_deposit_forwarder/instructions/builder.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace {
using tarvo_instruction::Instruction;
using tarvo_instruction::InstructionAccountRef;
using tarvo_pubkey::Pubkey;
}  // namespace

namespace p_deposit_addresses {

namespace instructions::builder {

// The data is tag 0 followed by the 32-byte Sui address, 33 bytes in all. The payer is the only
// signer, and the user is writable but does not sign.
p_tarvo::BuildResult<Instruction> initialize_deposit_addresses(const Pubkey& program_id, const Pubkey& payer,
                                                               const Pubkey& user,
                                                               const std::array<std::uint8_t, 32>& sui_deposit_address) {
  auto account = pda::deposit_addresses_address(program_id, user);
  if (!account) return account.error();
  std::vector<std::uint8_t> data;
  data.reserve(33);
  data.push_back(0);
  data.insert(data.end(), sui_deposit_address.begin(), sui_deposit_address.end());
  return Instruction::new_with_bytes(program_id, std::move(data),
                                     {
                                         InstructionAccountRef::writable(user, false),
                                         InstructionAccountRef::writable(payer, true),
                                         InstructionAccountRef::writable(*account, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::SYSTEM_PROGRAM_ID, false),
                                     });
}

}  // namespace instructions::builder

namespace pda {

p_tarvo::BuildResult<Pubkey> deposit_addresses_address(const Pubkey& program_id, const Pubkey& user) {
  // Seeds are the literal "deposit_addresses" and the user's 32 key bytes, so each user has one
  // account per program.
  return p_tarvo::derive({tarvo_pubkey::seed_of("deposit_addresses"), user.as_bytes()}, program_id);
}

}  // namespace pda

namespace state {

boost::system::result<DepositAddressesAccount, tarvo_program_pack::ProgramError>
DepositAddressesAccount::from_account_data(std::span<const std::uint8_t> data) {
  // Layout read below: user key at 8 to 39, index at 40 to 47, 20-byte EVM address at 48 to 67,
  // Solana address at 72 to 103, Sui address at 104 to 135. Bytes 1 to 7 and 68 to 71 are not
  // read.
  if (data.size() != LEN || data[0] != KIND) return tarvo_program_pack::ProgramError::InvalidAccountData;
  DepositAddressesAccount out;
  std::array<std::uint8_t, 32> key{};
  std::copy(data.begin() + 8, data.begin() + 40, key.begin());
  out.user = Pubkey(key);
  // Starts at the most significant byte and shifts it up, so the field is little-endian. For
  // example, byte 40 = 0x01 and byte 41 = 0x02 with the rest zero give 0x0201 = 513.
  for (int i = 7; i >= 0; --i) out.index = (out.index << 8) | data[40 + static_cast<std::size_t>(i)];
  std::copy(data.begin() + 48, data.begin() + 68, out.evm_deposit_address.begin());
  std::copy(data.begin() + 72, data.begin() + 104, key.begin());
  out.solana_deposit_address = Pubkey(key);
  std::copy(data.begin() + 104, data.begin() + 136, out.sui_deposit_address.begin());
  return out;
}

bool DepositAddressesAccount::has_sui_deposit_address() const {
  // An all-zero address counts as absent.
  return std::any_of(sui_deposit_address.begin(), sui_deposit_address.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace state
}  // namespace p_deposit_addresses

namespace p_multichain_deposit_forwarder {

namespace instructions {

MultichainReceiver MultichainReceiver::from_text(std::string_view destination, std::uint32_t chain_id) {
  MultichainReceiver out;
  out.chain_id = chain_id;
  // Text longer than the receiver buffer is truncated. Shorter text fills only the front, and the
  // remaining bytes keep their default values, with no terminator written.
  const std::size_t n = std::min(destination.size(), out.receiver.size());
  std::copy_n(reinterpret_cast<const std::uint8_t*>(destination.data()), n, out.receiver.begin());
  return out;
}

namespace builder {

p_tarvo::BuildResult<Instruction> initialize_multichain_receiver(const Pubkey& program_id, const Pubkey& payer,
                                                                 const MultichainReceiver& receiver) {
  auto account = pda::receiver_address(program_id, receiver.receiver, receiver.chain_id);
  if (!account) return account.error();
  std::vector<std::uint8_t> data;
  // 1 tag byte + 128 receiver bytes + 4 chain-id bytes = 133.
  data.reserve(133);
  data.push_back(0);
  data.insert(data.end(), receiver.receiver.begin(), receiver.receiver.end());
  const auto chain = p_tarvo::u32_le(receiver.chain_id);
  data.insert(data.end(), chain.begin(), chain.end());
  return Instruction::new_with_bytes(program_id, std::move(data),
                                     {
                                         InstructionAccountRef::writable(payer, true),
                                         InstructionAccountRef::writable(*account, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::SYSTEM_PROGRAM_ID, false),
                                     });
}

}  // namespace builder
}  // namespace instructions

namespace pda {

p_tarvo::BuildResult<Pubkey> receiver_address(const Pubkey& program_id, const std::array<std::uint8_t, 128>& receiver,
                                              std::uint32_t chain_id) {
  // The whole 128-byte buffer is hashed, padding included, so the bytes after the text affect the
  // derived address.
  const auto digest = tarvo_sha256_hasher::hash(receiver);
  const auto chain = p_tarvo::u32_le(chain_id);
  // Seeds are "multichain", the 32-byte digest and the little-endian chain id.
  return p_tarvo::derive({tarvo_pubkey::seed_of("multichain"), digest.as_bytes(), chain}, program_id);
}

}  // namespace pda
}  // namespace p_multichain_deposit_forwarder
