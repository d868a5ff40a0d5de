// Reads arbitrary bytes as a transaction. A transaction that reads must write back to
// exactly the bytes it was read from (the reader accepts only minimal count prefixes),
// and reading those bytes again must give the same transaction.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarvo_sdk/transaction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(input);
  if (!tx) {
    (void)tx.error().message();
    return 0;
  }
  auto written = tarvo_sdk::write_tarvo_transaction_bytes(*tx);
  if (!written) __builtin_trap();
  if (written->size() > size) __builtin_trap();
  for (std::size_t i = 0; i < written->size(); ++i) {
    if ((*written)[i] != data[i]) __builtin_trap();
  }
  auto again = tarvo_sdk::read_tarvo_transaction_bytes(*written);
  if (!again || !(*again == *tx)) __builtin_trap();
  // The identifier rule and signing positions must cope with any shape.
  (void)tx->signature();
  const tarvo_pubkey::Pubkey key;
  (void)tx->get_signing_keypair_positions({&key, 1});
  return 0;
}
