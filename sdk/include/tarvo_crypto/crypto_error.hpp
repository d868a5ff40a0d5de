#pragma once
#include <string_view>

namespace tarvo_crypto {

enum class CryptoError {
  InvalidSecretKey,
  InvalidPubkey,
  InvalidMessage,
  InvalidSignature,
  InvalidRecoveryID,
  InvalidSignatureType,
  InvalidSignatureLength,
};

/// The kind's own name, e.g. "InvalidSecretKey".
std::string_view to_string(CryptoError error) noexcept;

}  // namespace tarvo_crypto
