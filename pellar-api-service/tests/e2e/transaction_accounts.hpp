#pragma once
// Reading a built Tarvo transaction back in the route suites: the addresses its accounts are
// derived at, and the programs and accounts of its instructions.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace e2e::transaction_accounts {

using tarvo_pubkey::Pubkey;

inline Pubkey program_address(std::initializer_list<tarvo_pubkey::Seed> seeds, const Pubkey& program) {
  return Pubkey::find_program_address(seeds, program)->first;
}

// The associated token account of a wallet for a mint under the token program.
inline Pubkey token_account(const Pubkey& wallet, const Pubkey& mint) {
  const auto w = wallet.to_bytes();
  const auto t = tarvo_program_ids::TOKEN_PROGRAM_ID.to_bytes();
  const auto m = mint.to_bytes();
  return program_address({w, t, m}, tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID);
}

inline std::array<std::uint8_t, 32> sha256(const std::string& text) {
  return tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(text)).to_bytes();
}

inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::vector<Pubkey> accounts_of(const tarvo_sdk::Transaction& tx, std::size_t instruction) {
  std::vector<Pubkey> out;
  for (std::uint8_t index : tx.message.instructions.at(instruction).accounts) out.push_back(tx.message.accountKeys.at(index));
  return out;
}

inline Pubkey program_of(const tarvo_sdk::Transaction& tx, std::size_t instruction) {
  return tx.message.accountKeys.at(tx.message.instructions.at(instruction).programIdIndex);
}

}  // namespace e2e::transaction_accounts
