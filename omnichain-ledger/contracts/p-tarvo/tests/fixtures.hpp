#pragma once
// Keys, program addresses and instruction data computed independently of this library:
// each address is SHA-256(seeds || bump || program id || "ProgramDerivedAddress") for the
// highest bump whose digest is not an Ed25519 point, and each data blob was laid out byte by
// byte from the record tables.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvo_pubkey/pubkey.hpp"

namespace fixtures {

inline tarvo_pubkey::Pubkey filled(std::uint8_t b) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(b);
  return tarvo_pubkey::Pubkey(bytes);
}

// The key of a base58 text that the test knows to be valid.
inline tarvo_pubkey::Pubkey key(const char* text) { return tarvo_pubkey::Pubkey::from_str(text).value(); }

inline std::vector<std::uint8_t> unhex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline const tarvo_pubkey::Pubkey kAuthority = filled(0xAA);  // CVDFLCAjXhVWiPXH9nTCTpCgVzmDVoiPzNJYuccr1dqB
inline const tarvo_pubkey::Pubkey kUser = filled(0xBB);       // DdqGmK5uamYN5vmuZrzpQhKeehLdwtPLVJdhu5P2iJKC
inline constexpr std::string_view kRequestId = "0123456789abcdef0123456789abcdef";

inline constexpr const char* kTarvoUsdcMint = "7Mmzbq3LE4BcyDtC881JkngX3xnZhD3cM6wdfN2ZiL4Z";
inline constexpr const char* kOperator8453 = "45cnrjKPbRSVnzZZhej16aJZgP3Cqk1WszvAtYobCPgS";
inline constexpr const char* kSwapRequest = "BYmVksoT8Td46FDaUuzhVi1aEMj69HnnTND54iFEjBuu";
inline constexpr const char* kWithdrawalRequest = "EPDBS56m9YrX5B8d633zwGZ8jwbwRc131kswjHRD7X2L";
inline constexpr const char* kSwapRequestTokenAccount = "Hig31ZMJRayBpwJRiipvGLoSxTPb1MQgz9ebazvLx1aL";
inline constexpr const char* kWithdrawalRequestTokenAccount = "G25MbZBcsyNL5nfj2x6EfZfA4sohG9Xw6BwyjF8dAnV2";
inline constexpr const char* kMintAuthority = "DBqCFwzSANfvfQjTBK5BpR8BYCkmGRaRYUbz9myqazy1";
inline constexpr const char* kUnifiedUsdc900 = "AfUpgGzWDaCSg4hmfc1L8d4CaFUbHJvqagQW73sXoRUh";
inline constexpr const char* kUserDepositAddresses = "6nfiDUSW4hqMbMJqda3U1aKNuzgFYXBsgek1GtbM7bFn";
inline constexpr const char* kReceiverBaseUsdc8453 = "8gkMjQBqMK8hG9HR9cMqJ6H4fWzNEo6jBnFoRR12YGC5";
/// The same seeds with the 42 text bytes hashed instead of the 128-byte field.
inline constexpr const char* kReceiverUnpaddedHash = "9KUpF14gbkaizVHL4EMTkJDPcka7AoKRj6s5BqkMm3TZ";

/// Swap data: 32-character id, buy, chain 8453, SHA-256 of the Solana USDC text, a
/// 44-character target, input 1000000, slippage 50, minimum output 990000.
inline constexpr std::string_view kSwapDataHex =
    "002000000030313233343536373839616263646566303132333435363738396162636465660105210000f249bbf137c2e667140519a7e8db"
    "0c5ff45a3cb7ad0b26a5ab828657a6c83e242c000000536f3131313131313131313131313131313131313131313131313131313131313131"
    "3131313131313131325840420f00000000000000000000000000000000000000000000000000000000003200301b0f000000000000000000"
    "0000000000000000000000000000000000000000";

/// Withdrawal data: 32-character id, chain 8453, mint chain 900, the Base USDC text as
/// destination, the Solana USDC text as token, its SHA-256, amount 5000000, price 0.9998.
inline constexpr std::string_view kWithdrawalDataHex =
    "0520000000303132333435363738396162636465663031323334353637383961626364656605210000840300002a00000030783833333538"
    "39664344366544623645303866346337433332443466373162353462644130323931332c00000045506a465764643541756671535371654d"
    "32714e31787a7962617043384734774547476b5a77795444743176f249bbf137c2e667140519a7e8db0c5ff45a3cb7ad0b26a5ab828657a6"
    "c83e24404b4c00000000000000000000000000000000000000000000000000000000003c4ed1915cfeef3f";

/// InitMint data: chain 8453, the Base USDC text and its SHA-256, 6 decimals, "USD Coin",
/// "USDC", no icon.
inline constexpr std::string_view kInitMintDataHex =
    "01052100002a000000307838333335383966434436654462364530386634633743333244346637316235346264413032393133a674ffd2fb"
    "85bde6baa7b8bb7fd47d0ecbb20871c3ae3aeddbd7951aa4a8e5d7060800000055534420436f696e040000005553444300000000";

}  // namespace fixtures
