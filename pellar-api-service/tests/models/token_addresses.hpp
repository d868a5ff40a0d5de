#pragma once
// The token addresses the swap and withdrawal record suites validate against, as each chain
// writes them, and the case helpers both suites use on them.
#include <cctype>
#include <string>

namespace models_test {

inline constexpr const char* kSolanaUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
inline constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
inline constexpr const char* kBaseUsdc = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
inline constexpr const char* kArbitrumUsdc = "0xaf88d065e77c8cC2239327C5EDb3A432268e5831";
inline constexpr const char* kSuiUsdc =
    "0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC";
/// "0x2::sui::SUI" spelled out.
inline constexpr const char* kSuiFull = "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI";
/// An EIP-55 test address of the standard's document.
inline constexpr const char* kChecksummed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

/// The text in lower case (ASCII).
inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace models_test
