/*
 * Compiles instructions into a legacy message, encodes it in the short-vec wire format, and reads
 * it back. `CompiledKeys::compile` merges each key's signer, writable and invoked flags.
 * `try_into_message_components_large` sorts the keys into four groups with the payer first and
 * counts them in 16-bit header fields. `new_with_blockhash` then narrows those counts to bytes and
 * replaces each instruction's keys with indices into the final key list. `serialize_into` checks
 * every length before writing, and `read_message` parses the same layout in the same order.
 */
#include "tarvo_program/message.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarvo_program::message {

std::string_view CompileError::message() const noexcept {
  switch (kind) {
    case CompileErrorKind::AccountIndexOverflow: return "AccountIndexOverflow";
    case CompileErrorKind::AddressTableLookupIndexOverflow: return "AddressTableLookupIndexOverflow";
    case CompileErrorKind::UnknownInstructionKey: return "UnknownInstructionKey";
  }
  return {};
}

void throw_exception_from_error(const CompileError& e, const boost::source_location&) {
  throw std::runtime_error(std::string(e.message()));
}

namespace compiled_keys {

// Flags are ORed across all uses, so a key that is read-only in one instruction and writable in
// another ends up writable. Program ids are marked invoked, but not signer or writable unless also
// listed as accounts.
CompiledKeys CompiledKeys::compile(std::span<const Instruction> instructions, const std::optional<Pubkey>& payer) {
  CompiledKeys out;
  out.payer = payer;
  for (const Instruction& ix : instructions) {
    out.key_meta_map[ix.program_id].is_invoked = true;
    for (const auto& account : ix.accounts) {
      CompiledKeyMeta& meta = out.key_meta_map[account.pubkey];
      meta.is_signer |= account.is_signer;
      meta.is_writable |= account.is_writable;
    }
  }
  // The payer is forced to signer and writable whatever the instructions said.
  if (payer) {
    CompiledKeyMeta& meta = out.key_meta_map[*payer];
    meta.is_signer = true;
    meta.is_writable = true;
  }
  return out;
}

boost::system::result<std::pair<MessageHeaderLarge, std::vector<Pubkey>>, CompileError>
CompiledKeys::try_into_message_components_large() && {
  // Consumes the keys. The payer is removed from the map so it lands in no sorted group, and is
  // placed first among writable signers afterwards.
  if (payer) key_meta_map.erase(*payer);
  std::vector<Pubkey> writable_signers;
  std::vector<Pubkey> readonly_signers;
  std::vector<Pubkey> writable_non_signers;
  std::vector<Pubkey> readonly_non_signers;
  for (const auto& [key, meta] : key_meta_map) {
    if (meta.is_signer && meta.is_writable) {
      writable_signers.push_back(key);
    } else if (meta.is_signer) {
      readonly_signers.push_back(key);
    } else if (meta.is_writable) {
      writable_non_signers.push_back(key);
    } else {
      readonly_non_signers.push_back(key);
    }
  }
  // Sorting gives each group an order fixed by `Pubkey`'s ordering, so the key list does not
  // depend on the map's iteration order.
  std::sort(writable_signers.begin(), writable_signers.end());
  std::sort(readonly_signers.begin(), readonly_signers.end());
  std::sort(writable_non_signers.begin(), writable_non_signers.end());
  std::sort(readonly_non_signers.begin(), readonly_non_signers.end());
  if (payer) writable_signers.insert(writable_signers.begin(), *payer);

  const std::size_t signers = writable_signers.size() + readonly_signers.size();
  // The header fields are 16 bits. The read-only signer count never exceeds `signers`, so it needs
  // no separate check.
  if (signers > 65535 || readonly_non_signers.size() > 65535) return CompileError(CompileErrorKind::AccountIndexOverflow);

  MessageHeaderLarge header{static_cast<std::uint16_t>(signers), static_cast<std::uint16_t>(readonly_signers.size()),
                            static_cast<std::uint16_t>(readonly_non_signers.size())};
  std::vector<Pubkey> keys;
  keys.reserve(signers + writable_non_signers.size() + readonly_non_signers.size());
  // The groups are concatenated in header order. For example, payer P, program X, read-only signer
  // A and writable B give header {2, 1, 1} and keys [P, A, B, X].
  for (auto* group : {&writable_signers, &readonly_signers, &writable_non_signers, &readonly_non_signers}) {
    keys.insert(keys.end(), group->begin(), group->end());
  }
  return std::pair{header, std::move(keys)};
}

}  // namespace compiled_keys

// Each index is a key's position in `keys`, found by linear search. Because `new_with_blockhash`
// caps the list at 256 keys, every found position fits in a byte.
CompiledInstruction compile_instruction(const Instruction& instruction, std::span<const Pubkey> keys) {
  auto position = [&](const Pubkey& key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    return static_cast<std::uint8_t>(it - keys.begin());
  };
  CompiledInstruction out;
  out.programIdIndex = position(instruction.program_id);
  out.accounts.reserve(instruction.accounts.size());
  for (const auto& account : instruction.accounts) out.accounts.push_back(position(account.pubkey));
  out.data = instruction.data;
  return out;
}

namespace legacy {

boost::system::result<Message, CompileError> Message::new_with_blockhash(std::span<const Instruction> instructions,
                                                                         const std::optional<Pubkey>& payer,
                                                                         const Hash& blockhash) {
  auto components = CompiledKeys::compile(instructions, payer).try_into_message_components_large();
  if (!components) return components.error();
  auto& [large, keys] = *components;
  // The legacy header holds bytes and account indices are single bytes, so the 16-bit results must
  // also fit these tighter limits.
  if (large.numSignedAccounts > 255 || large.numReadonlySignedAccounts > 255 ||
      large.numReadonlyUnsignedAccounts > 255 || keys.size() > 256) {
    return CompileError(CompileErrorKind::AccountIndexOverflow);
  }
  Message out;
  out.header = MessageHeader{static_cast<std::uint8_t>(large.numSignedAccounts),
                             static_cast<std::uint8_t>(large.numReadonlySignedAccounts),
                             static_cast<std::uint8_t>(large.numReadonlyUnsignedAccounts)};
  out.recentBlockhash = blockhash;
  out.instructions.reserve(instructions.size());
  // Instructions are compiled against `keys` before it is moved into `out`.
  for (const Instruction& ix : instructions) out.instructions.push_back(compile_instruction(ix, keys));
  out.accountKeys = std::move(keys);
  return out;
}

// Computes the encoded size without writing. The header takes 3 bytes, each key and the blockhash
// take 32, and each instruction takes one program-index byte plus its two length-prefixed byte
// lists. A length beyond the short-vec range fails here.
boost::system::result<std::size_t, tarvo_short_vec::EncodeError> Message::serialized_size() const {
  using tarvo_short_vec::bytes_size;
  using tarvo_short_vec::encoded_len_size;
  auto keys_prefix = encoded_len_size(accountKeys.size());
  if (!keys_prefix) return keys_prefix.error();
  auto ix_prefix = encoded_len_size(instructions.size());
  if (!ix_prefix) return ix_prefix.error();
  std::size_t size = 3 + *keys_prefix + 32 * accountKeys.size() + 32 + *ix_prefix;
  for (const CompiledInstruction& ix : instructions) {
    auto accounts = bytes_size(ix.accounts.size());
    if (!accounts) return accounts.error();
    auto data = bytes_size(ix.data.size());
    if (!data) return data.error();
    size += 1 + *accounts + *data;
  }
  return size;
}

boost::system::result<void, tarvo_short_vec::EncodeError> Message::serialize_into(std::vector<std::uint8_t>& out) const {
  // Check every limit before the first byte so that a failure appends nothing.
  auto size = serialized_size();
  if (!size) return size.error();
  // Appends to `out` rather than replacing its contents.
  out.reserve(out.size() + *size);
  out.push_back(header.numRequiredSignatures);
  out.push_back(header.numReadonlySignedAccounts);
  out.push_back(header.numReadonlyUnsignedAccounts);
  // The 16-bit casts rely on `serialized_size` having accepted every length.
  tarvo_short_vec::write_u16(out, static_cast<std::uint16_t>(accountKeys.size()));
  for (const Pubkey& key : accountKeys) out.insert(out.end(), key.to_bytes().begin(), key.to_bytes().end());
  out.insert(out.end(), recentBlockhash.to_bytes().begin(), recentBlockhash.to_bytes().end());
  tarvo_short_vec::write_u16(out, static_cast<std::uint16_t>(instructions.size()));
  for (const CompiledInstruction& ix : instructions) {
    out.push_back(ix.programIdIndex);
    tarvo_short_vec::write_u16(out, static_cast<std::uint16_t>(ix.accounts.size()));
    out.insert(out.end(), ix.accounts.begin(), ix.accounts.end());
    tarvo_short_vec::write_u16(out, static_cast<std::uint16_t>(ix.data.size()));
    out.insert(out.end(), ix.data.begin(), ix.data.end());
  }
  return {};
}

boost::system::result<std::vector<std::uint8_t>, tarvo_short_vec::EncodeError> Message::serialize() const {
  std::vector<std::uint8_t> out;
  auto r = serialize_into(out);
  if (!r) return r.error();
  return out;
}

boost::system::result<Message, tarvo_short_vec::DecodeError> read_message(tarvo_short_vec::Reader& reader) {
  using tarvo_short_vec::DecodeError;
  using tarvo_short_vec::Reader;
  using tarvo_short_vec::ShortVecVisitor;
  Message out;
  auto header = reader.read_exact(3);
  if (!header) return header.error();
  // The header bytes are taken as stored, without checking them against the key count.
  out.header = MessageHeader{(*header)[0], (*header)[1], (*header)[2]};

  auto keys = ShortVecVisitor::visit<Pubkey>(
      reader,
      [](Reader& r) -> boost::system::result<Pubkey, DecodeError> {
        auto bytes = r.read_exact(32);
        if (!bytes) return bytes.error();
        return Pubkey::try_from(*bytes).value();
      },
      32);
  if (!keys) return keys.error();
  out.accountKeys = std::move(*keys);

  auto blockhash = reader.read_exact(32);
  if (!blockhash) return blockhash.error();
  // `value()` throws if `try_from` rejects the 32 bytes just read.
  out.recentBlockhash = Hash::try_from(*blockhash).value();

  auto instructions = ShortVecVisitor::visit<CompiledInstruction>(
      reader,
      [](Reader& r) -> boost::system::result<CompiledInstruction, DecodeError> {
        CompiledInstruction ix;
        auto program = r.read_u8();
        if (!program) return program.error();
        ix.programIdIndex = *program;
        auto accounts = tarvo_short_vec::read_bytes(r);
        if (!accounts) return accounts.error();
        ix.accounts = std::move(*accounts);
        auto data = tarvo_short_vec::read_bytes(r);
        if (!data) return data.error();
        ix.data = std::move(*data);
        return ix;
      },
      3);
  if (!instructions) return instructions.error();
  out.instructions = std::move(*instructions);
  return out;
}

}  // namespace legacy
}  // namespace tarvo_program::message
