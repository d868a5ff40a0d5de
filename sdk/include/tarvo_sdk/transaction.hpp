#pragma once
// A transaction: a legacy message with one typed signature per required signer, its
// partial signing and its wire format.
//
// Wire format: compact-u16 count of typed signatures, each a compact-u16 length and its
// bytes; then the message bytes (what signers sign). No version byte, no padding.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include <boost/system/result.hpp>

#include "tarvo_hash/hash.hpp"
#include "tarvo_program/message.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/signer.hpp"
#include "tarvo_short_vec/short_vec.hpp"
#include "tarvo_signature/signature.hpp"

namespace tarvo_transaction_error {
class TransactionError;
}

namespace tarvo_sdk {
namespace transaction {

using tarvo_program::message::Message;
using tarvo_signature::TypedSignature;

struct Transaction {
  std::vector<TypedSignature> signatures;
  Message message;

  /// One default (unsigned) typed signature per required signer.
  static Transaction new_unsigned(Message message);

  /// The bytes that signers sign.
  std::vector<std::uint8_t> message_data() const;

  /// For each key, its position among the first `numRequiredSignatures` account keys (or
  /// nothing). Fails with the `TransactionError` kind `InvalidAccountIndex` (as a signing
  /// error) when the message holds fewer keys than it asks signatures for.
  boost::system::result<std::vector<std::optional<std::size_t>>, SignerError> get_signing_keypair_positions(
      std::span<const tarvo_pubkey::Pubkey> pubkeys) const;

  /// Signs with every signer. A blockhash other than the message's own becomes the new
  /// recent blockhash and clears every earlier signature. On any failure the transaction is
  /// left exactly as it was.
  boost::system::result<void, SignerError> try_partial_sign(std::span<const SignerRef> signers,
                                                            const tarvo_hash::Hash& recent_blockhash);
  boost::system::result<void, SignerError> try_partial_sign(std::initializer_list<SignerRef> signers,
                                                            const tarvo_hash::Hash& recent_blockhash) {
    return try_partial_sign(std::span<const SignerRef>(signers.begin(), signers.size()), recent_blockhash);
  }

  /// The identifier of the transaction: the plain signature of the first slot (the fee
  /// payer's), or nothing for a transaction without signatures.
  std::optional<tarvo_signature::Signature> signature() const;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

/// Exact size of the wire form.
boost::system::result<std::size_t, tarvo_short_vec::EncodeError> serialized_size(const Transaction& tx);

}  // namespace transaction

using transaction::Transaction;

/// The wire bytes, or "length larger than u16" (no partial output).
boost::system::result<std::vector<std::uint8_t>, tarvo_short_vec::EncodeError> write_tarvo_transaction_bytes(
    const Transaction& tx);

/// Reads a transaction from the front of `bytes`; later bytes are ignored. Nothing beyond
/// the format is checked (counts, index ranges and distinct keys are the caller's).
boost::system::result<Transaction, tarvo_short_vec::DecodeError> read_tarvo_transaction_bytes(
    std::span<const std::uint8_t> bytes);

}  // namespace tarvo_sdk
