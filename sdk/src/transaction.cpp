/*
 * Builds, signs and serializes transactions. new_unsigned sizes the signature list from the
 * message header. try_partial_sign finds each signer's slot among the leading required account
 * keys, signs the serialized message and stores the results only when every signer succeeds. The
 * wire form is a count prefix, then each signature as a length prefix and its bytes, then the
 * message. serialized_size computes that length, write_tarvo_transaction_bytes emits the bytes and
 * read_tarvo_transaction_bytes parses them back.
 */
#include "tarvo_sdk/transaction.hpp"

#include <algorithm>
#include <string>

#include "signer_transaction_error.hpp"

namespace tarvo_sdk {
namespace transaction {

Transaction Transaction::new_unsigned(Message message) {
  Transaction out;
  // Resized before the move, since message is read here and is moved from on the next line; every
  // slot starts as a default TypedSignature, one per required signature.
  out.signatures.resize(message.header.numRequiredSignatures);
  out.message = std::move(message);
  return out;
}

std::vector<std::uint8_t> Transaction::message_data() const {
  // A message can hold at most 65535 entries in any list (it was compiled or read through
  // 16-bit counts); a hand-built one over the limit signs as no bytes.
  auto bytes = message.serialize();
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

boost::system::result<std::vector<std::optional<std::size_t>>, SignerError> Transaction::get_signing_keypair_positions(
    std::span<const tarvo_pubkey::Pubkey> pubkeys) const {
  const std::size_t required = message.header.numRequiredSignatures;
  // A header asking for more signers than there are account keys is reported as
  // InvalidAccountIndex.
  if (message.accountKeys.size() < required) return detail::invalid_account_index();
  const auto signed_keys = std::span<const tarvo_pubkey::Pubkey>(message.accountKeys).first(required);
  std::vector<std::optional<std::size_t>> out;
  out.reserve(pubkeys.size());
  for (const auto& key : pubkeys) {
    // Only the first numRequiredSignatures keys can sign, and a key listed twice there maps to its
    // first position. For example, keys [A, B, C] with 2 required and pubkeys [B, C] give [1,
    // nullopt].
    const auto it = std::find(signed_keys.begin(), signed_keys.end(), key);
    out.push_back(it == signed_keys.end() ? std::nullopt
                                          : std::optional<std::size_t>(static_cast<std::size_t>(it - signed_keys.begin())));
  }
  return out;
}

boost::system::result<void, SignerError> Transaction::try_partial_sign(std::span<const SignerRef> signers,
                                                                       const tarvo_hash::Hash& recent_blockhash) {
  std::vector<tarvo_pubkey::Pubkey> keys;
  keys.reserve(signers.size());
  for (const SignerRef& s : signers) keys.push_back(s.pubkey());

  auto positions = get_signing_keypair_positions(keys);
  if (!positions) return positions.error();
  std::vector<std::size_t> slots;
  slots.reserve(positions->size());
  for (const auto& p : *positions) {
    // Any signer whose key isn't a required signer fails the whole call before anything is signed.
    if (!p) return SignerError(SignerErrorKind::KeypairPubkeyMismatch);
    // signatures can be shorter than the header demands when built by hand; new_unsigned always
    // makes the two match.
    if (*p >= signatures.size()) {
      return SignerError::with_text(SignerErrorKind::InvalidInput,
                                    "the transaction has fewer signature slots than its message requires");
    }
    slots.push_back(*p);
  }

  // Work on copies: the transaction changes only once every signer has signed.
  std::vector<TypedSignature> new_signatures = signatures;
  // A different blockhash changes the signed bytes, so every slot is cleared and the message is
  // serialized with the new hash. The stored message keeps its old hash until signing succeeds.
  const bool new_blockhash = recent_blockhash != message.recentBlockhash;
  boost::system::result<std::vector<std::uint8_t>, tarvo_short_vec::EncodeError> bytes;
  if (new_blockhash) {
    std::fill(new_signatures.begin(), new_signatures.end(), TypedSignature());
    Message resigned = message;
    resigned.recentBlockhash = recent_blockhash;
    bytes = resigned.serialize();
  } else {
    bytes = message.serialize();
  }
  // Only a hand-built message over the format's limits gets here; signing no bytes would
  // hand out signatures that the chain refuses.
  if (!bytes) {
    return SignerError::with_text(SignerErrorKind::InvalidInput, std::string(tarvo_short_vec::message(bytes.error())));
  }
  // Every signer signs the same bytes, and two signers with one key write the same slot, with the
  // later one winning. A failing signer returns at once and leaves the signatures and the
  // blockhash untouched.
  for (std::size_t i = 0; i < signers.size(); ++i) {
    auto sig = signers[i].try_sign_message(*bytes);
    if (!sig) return sig.error();
    new_signatures[slots[i]] = std::move(*sig);
  }
  // Commit point: the new hash and all signatures are stored together.
  if (new_blockhash) message.recentBlockhash = recent_blockhash;
  signatures = std::move(new_signatures);
  return {};
}

std::optional<tarvo_signature::Signature> Transaction::signature() const {
  // The first slot's signature, or nullopt when the transaction has no slots.
  if (signatures.empty()) return std::nullopt;
  return signatures.front().get_signature();
}

// Adds the count prefix, each signature's prefixed size and the message size; any part the
// encoding can't represent returns its error.
boost::system::result<std::size_t, tarvo_short_vec::EncodeError> serialized_size(const Transaction& tx) {
  auto prefix = tarvo_short_vec::encoded_len_size(tx.signatures.size());
  if (!prefix) return prefix.error();
  std::size_t size = *prefix;
  for (const auto& sig : tx.signatures) {
    auto one = tarvo_short_vec::bytes_size(sig.size());
    if (!one) return one.error();
    size += *one;
  }
  auto message = tx.message.serialized_size();
  if (!message) return message.error();
  return size + *message;
}

}  // namespace transaction

boost::system::result<std::vector<std::uint8_t>, tarvo_short_vec::EncodeError> write_tarvo_transaction_bytes(
    const Transaction& tx) {
  // Sizing first means a transaction the encoding rejects fails before any byte is written, and it
  // lets the buffer be reserved once.
  auto size = transaction::serialized_size(tx);
  if (!size) return size.error();
  std::vector<std::uint8_t> out;
  out.reserve(*size);
  tarvo_short_vec::write_u16(out, static_cast<std::uint16_t>(tx.signatures.size()));
  for (const auto& sig : tx.signatures) {
    tarvo_short_vec::write_u16(out, static_cast<std::uint16_t>(sig.size()));
    out.insert(out.end(), sig.bytes().begin(), sig.bytes().end());
  }
  auto message = tx.message.serialize_into(out);
  if (!message) return message.error();
  return out;
}

boost::system::result<Transaction, tarvo_short_vec::DecodeError> read_tarvo_transaction_bytes(
    std::span<const std::uint8_t> bytes) {
  using tarvo_short_vec::DecodeError;
  using tarvo_short_vec::Reader;
  Reader reader(bytes);
  Transaction out;
  // Each element is a length-prefixed byte string turned into a TypedSignature. The message is
  // then read from the same reader, starting right after the signatures.
  auto signatures = tarvo_short_vec::ShortVecVisitor::visit<tarvo_signature::TypedSignature>(
      reader,
      [](Reader& r) -> boost::system::result<tarvo_signature::TypedSignature, DecodeError> {
        auto len = tarvo_short_vec::ShortU16Visitor::visit(r);
        if (!len) return len.error();
        auto sig = r.read_exact(*len);
        if (!sig) return sig.error();
        return tarvo_signature::TypedSignature::from_bytes(*sig);
      },
      1);
  if (!signatures) return signatures.error();
  out.signatures = std::move(*signatures);
  auto message = tarvo_program::message::legacy::read_message(reader);
  if (!message) return message.error();
  out.message = std::move(*message);
  return out;
}

}  // namespace tarvo_sdk
