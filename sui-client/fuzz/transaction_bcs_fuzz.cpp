// Decodes arbitrary bytes as Sui transaction data: no input may crash, hang, read out of
// bounds or allocate without bound. Whatever decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sui_types/crypto.hpp"
#include "sui_types/transaction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto decoded = sui_types::transaction::TransactionData::from_bcs(bytes);
  if (decoded) {
    const auto again = decoded->to_bcs();
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  (void)sui_types::crypto::Signature::from_bytes(bytes);
  return 0;
}
