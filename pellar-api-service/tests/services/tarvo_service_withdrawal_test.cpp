// The withdrawal fee in base units, computed in double precision and saturated to 64 bits.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "services/tarvo_service.hpp"

namespace {

using services::tarvo_service::withdrawal_fee_base_units;

TEST(WithdrawalFee, IsTheSettingInHundredthsOverThePriceTruncatedAndSaturated) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    const char* what;
    std::uint16_t setting;
    double price;
    std::uint8_t decimals;
    std::uint64_t fee;
  };
  const Row rows[] = {
      {"1.50 at 1.0 with 6 decimals", 150, 1.0, 6, 1'500'000},
      {"1.00 at 150.0 with 9 decimals truncates", 100, 150.0, 9, 6'666'666},
      {"no setting", 0, 1.0, 6, 0},
      {"no decimals truncates toward zero", 150, 1.0, 0, 1},
      {"price 0 saturates", 150, 0.0, 6, kMax},
      {"a tiny price saturates", 150, 1e-20, 6, kMax},
      {"a negative price gives nothing", 150, -1.0, 6, 0},
      {"NaN gives nothing", 150, std::nan(""), 6, 0},
      {"0 over 0 gives nothing", 0, 0.0, 6, 0},
      {"a fee past 64 bits saturates", 65535, 1.0, 18, kMax},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(withdrawal_fee_base_units(row.setting, row.price, row.decimals), row.fee);
  }
}

}  // namespace
