// Reads arbitrary bytes as a quote API reply: no input may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/shared_structs/quote.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reply = common::shared_structs::quote::read_mirel_quote_response(text);
  if (reply) {
    volatile auto out = reply->out_amount;
    (void)out;
  }
  return 0;
}
