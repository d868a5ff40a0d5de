#pragma once
// Reading a built Tarvo transaction back in the route suites: the addresses its accounts are
// derived at, and the programs and accounts of its instructions.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// The header and key list of a request transaction: the keeper pays and the user signs too;
// then the request's four writable accounts and seven read-only ones (its unified-mint and
// operator accounts, then the programs), each group in byte order of its keys.
inline void expect_request_keys(const tarvo_sdk::Transaction& tx, const Pubkey& keeper, const Pubkey& user,
                                std::vector<Pubkey> writable, const Pubkey& unified_mint,
                                const Pubkey& operator_account) {
  const auto& keys = tx.message.accountKeys;
  EXPECT_EQ(tx.message.header.numRequiredSignatures, 2);
  EXPECT_EQ(tx.message.header.numReadonlySignedAccounts, 0);
  EXPECT_EQ(tx.message.header.numReadonlyUnsignedAccounts, 7);
  ASSERT_EQ(keys.size(), 13u);
  EXPECT_EQ(keys[0], keeper);
  EXPECT_EQ(keys[1], user);
  std::vector<Pubkey> read_only = {unified_mint,
                                   operator_account,
                                   tarvo_program_ids::TOKEN_PROGRAM_ID,
                                   tarvo_program_ids::SYSTEM_PROGRAM_ID,
                                   tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID,
                                   tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID,
                                   tarvo_program_ids::BRIDGE_PROGRAM_ID};
  std::sort(writable.begin(), writable.end());
  std::sort(read_only.begin(), read_only.end());
  EXPECT_EQ(std::vector<Pubkey>(keys.begin() + 2, keys.begin() + 6), writable);
  EXPECT_EQ(std::vector<Pubkey>(keys.begin() + 6, keys.end()), read_only);
}

}  // namespace e2e::transaction_accounts
