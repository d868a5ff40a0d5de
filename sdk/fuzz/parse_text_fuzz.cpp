// Parses arbitrary text as a key, a hash, a signature and a key pair. Whatever parses
// writes back to text that parses to the same value; nothing else may happen but an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bs58/bs58.hpp"
#include "tarvo_hash/hash.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_signature/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto key = tarvo_pubkey::Pubkey::from_str(text)) {
    auto again = tarvo_pubkey::Pubkey::from_str(key->to_string());
    if (!again || *again != *key) __builtin_trap();
    (void)key->is_on_curve();
  }
  if (auto hash = tarvo_hash::Hash::from_str(text)) {
    auto again = tarvo_hash::Hash::from_str(hash->to_string());
    if (!again || *again != *hash) __builtin_trap();
  }
  if (auto sig = tarvo_signature::Signature::from_str(text)) {
    auto again = tarvo_signature::Signature::from_str(sig->to_string());
    if (!again || *again != *sig) __builtin_trap();
  } else {
    (void)sig.error().message();
    (void)sig.error().debug();
  }
  if (auto bytes = bs58::decode(text)) {
    if (bs58::decode(bs58::encode(*bytes)).value() != *bytes) __builtin_trap();
  } else {
    (void)bytes.error().message();
  }
  auto keypair = tarvo_sdk::Keypair::from_base58_string(text);
  (void)keypair;
  return 0;
}
