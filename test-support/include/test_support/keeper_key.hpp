#pragma once
// A keeper key pair for suites that build the Tarvo gateway: the key pair of test 1 of
// RFC 8032 (section 7.1), as base58 text of its 64 bytes (secret half, then public half).
#include <string_view>

namespace test_support {

inline constexpr std::string_view kKeeperKeypairBase58 =
    "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmwXszN91JuMFrQRj3vMDpZuRF3ZknQBuRBoWQJEfXstMw";
/// Its public half in base58.
inline constexpr std::string_view kKeeperPubkeyBase58 = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";

}  // namespace test_support
