#include "pellar_runtime/elapsed.hpp"

#include <cstdint>

namespace pellar_runtime {
namespace {

// `whole` units and `fraction` parts of `scale` (a power of ten), written without trailing
// zeros in the fraction.
std::string decimal(std::uint64_t whole, std::uint64_t fraction, std::uint64_t scale, const char* unit) {
  std::string out = std::to_string(whole);
  if (fraction != 0) {
    std::string digits;
    for (std::uint64_t s = scale / 10; s > 0; s /= 10) {
      digits.push_back(static_cast<char>('0' + (fraction / s) % 10));
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += unit;
  return out;
}

}  // namespace

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  // A negative duration cannot come from a monotonic clock; it is written as none.
  const std::uint64_t ns = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  if (ns >= kSecond) return decimal(ns / kSecond, ns % kSecond, kSecond, "s");
  if (ns >= kMilli) return decimal(ns / kMilli, ns % kMilli, kMilli, "ms");
  if (ns >= kMicro) return decimal(ns / kMicro, ns % kMicro, kMicro, "\xC2\xB5s");
  return decimal(ns, 0, 1, "ns");
}

}  // namespace pellar_runtime
