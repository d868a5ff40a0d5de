#pragma once
// Elapsed times as the "[Timer] " log lines write them: a decimal number and the largest of
// the units s, ms, µs and ns that keeps the number at least 1, with the exact digits of the
// duration (at most nine decimals) and no trailing zeros: 1.5s, 999.999µs, 950ns, 0ns.
#include <chrono>
#include <string>

namespace pellar_runtime {

std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace pellar_runtime
