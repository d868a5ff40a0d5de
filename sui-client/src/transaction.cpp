/*
 * Encodes and decodes Sui transaction data in BCS, limited to version 0 programmable transactions
 * whose commands are all Move calls, and computes their digest. Each writer has a reader that
 * mirrors it field by field. Readers record the byte position before each variant tag so that
 * errors name where decoding failed, and they stop at the first failed read.
 * TransactionData::digest hashes the salted to_bcs output with BLAKE2b-256 through libsodium, so
 * the digest depends exactly on the field order to_bcs writes.
 */
#include "sui_types/transaction.hpp"

#include <cstring>

#include <sodium.h>

namespace sui_types::transaction {

namespace {

using bcs::Reader;
using bcs::Result;
using bcs::Writer;

// This prefix is hashed in front of the BCS bytes when computing a transaction digest.
constexpr std::string_view kTransactionDataSalt = "TransactionData::";

// The error text names the enum kind, the unexpected tag and the offset where that tag began.
std::string variant_error(std::string_view what, std::uint32_t index, std::size_t at) {
  return "unsupported " + std::string(what) + " variant " + std::to_string(index) + " at byte " + std::to_string(at);
}

void write_address(Writer& w, const base_types::AddressBytes& bytes) { w.fixed(bytes); }

// An address is a fixed run of kAddressLength bytes with no length prefix.
Result<base_types::AddressBytes> read_address(Reader& r) {
  auto raw = r.fixed(base_types::kAddressLength);
  if (!raw) return raw.error();
  base_types::AddressBytes out{};
  std::memcpy(out.data(), raw->data(), out.size());
  return out;
}

// The offset is taken before the read, so an invalid identifier is reported at the start of its
// length-prefixed text. Read errors are passed through unchanged.
Result<std::string> read_identifier(Reader& r) {
  const std::size_t at = r.position();
  auto text = r.string();
  if (text && !type_tag::is_valid_identifier(*text)) {
    return {boost::system::in_place_error, "invalid Move identifier at byte " + std::to_string(at)};
  }
  return text;
}

void write_object_ref(Writer& w, const ObjectRef& ref) {
  write_address(w, ref.object_id.bytes());
  w.u64(ref.version);
  w.bytes(ref.digest.bytes());
}

Result<ObjectRef> read_object_ref(Reader& r) {
  ObjectRef ref;
  auto id = read_address(r);
  if (!id) return id.error();
  ref.object_id = ObjectID(*id);
  auto version = r.u64();
  if (!version) return version.error();
  ref.version = *version;
  // The digest is length-prefixed on the wire, but only exactly kDigestLength bytes are accepted.
  // The error names the offset of the prefix.
  const std::size_t at = r.position();
  auto digest = r.bytes();
  if (!digest) return digest.error();
  if (digest->size() != digests::kDigestLength) {
    return "object digest of " + std::to_string(digest->size()) + " bytes at byte " + std::to_string(at);
  }
  digests::DigestBytes bytes{};
  std::memcpy(bytes.data(), digest->data(), bytes.size());
  ref.digest = digests::Digest(bytes);
  return ref;
}

void write_struct_tag(Writer& w, const type_tag::StructTag& tag) {
  write_address(w, tag.address.bytes());
  w.string(tag.module);
  w.string(tag.name);
  w.uleb128(tag.type_params.size());
  for (const auto& t : tag.type_params) write_type_tag(w, t);
}

Result<type_tag::TypeTag> read_type_tag_at(Reader& r, std::size_t depth) {
  using Kind = type_tag::TypeTag::Kind;
  // The depth grows by one for each vector element and struct type parameter. Past kMaxTypeDepth,
  // decoding stops, which bounds the recursion on hostile nesting.
  if (depth > type_tag::kMaxTypeDepth) return "type tag nested too deeply at byte " + std::to_string(r.position());
  const std::size_t at = r.position();
  auto index = r.uleb128();
  if (!index) return index.error();
  // The tag is cast straight to Kind, so the Kind enumerator values must equal the wire indexes.
  if (*index >= type_tag::TypeTag::kVariantCount) return variant_error("type tag", *index, at);
  const auto kind = static_cast<Kind>(*index);
  if (kind == Kind::Vector) {
    auto element = read_type_tag_at(r, depth + 1);
    if (!element) return element;
    return type_tag::TypeTag::vector(std::move(*element));
  }
  // Kinds other than Vector and Struct carry no payload after their tag.
  if (kind != Kind::Struct) return type_tag::TypeTag(kind);
  type_tag::StructTag tag;
  auto address = read_address(r);
  if (!address) return address.error();
  tag.address = SuiAddress(*address);
  auto module = read_identifier(r);
  if (!module) return module.error();
  tag.module = std::move(*module);
  auto name = read_identifier(r);
  if (!name) return name.error();
  tag.name = std::move(*name);
  // A type parameter count is followed by that many nested tags.
  auto count = r.length();
  if (!count) return count.error();
  for (std::size_t i = 0; i < *count; ++i) {
    auto param = read_type_tag_at(r, depth + 1);
    if (!param) return param;
    tag.type_params.push_back(std::move(*param));
  }
  return type_tag::TypeTag::structure(std::move(tag));
}

// CallArg is written as tag 0 for Pure with length-prefixed bytes, or tag 1 for an object. The
// object then has its own tag: 0 for an owned reference with id, version and digest, or 1 for a
// shared object with id, initial version and a mutable flag.
void write_call_arg(Writer& w, const CallArg& arg) {
  if (const auto* pure = std::get_if<Pure>(&arg)) {
    w.uleb128(0);
    w.bytes(pure->bytes);
    return;
  }
  w.uleb128(1);
  const auto& object = std::get<ObjectArg>(arg);
  if (const auto* ref = std::get_if<ObjectRef>(&object)) {
    w.uleb128(0);
    write_object_ref(w, *ref);
    return;
  }
  const auto& shared = std::get<SharedObject>(object);
  w.uleb128(1);
  write_address(w, shared.id.bytes());
  w.u64(shared.initial_shared_version);
  w.boolean(shared.mutable_);
}

// The position is re-taken before the inner object tag, so each variant error points at its own
// tag.
Result<CallArg> read_call_arg(Reader& r) {
  std::size_t at = r.position();
  auto index = r.uleb128();
  if (!index) return index.error();
  if (*index == 0) {
    auto bytes = r.bytes();
    if (!bytes) return bytes.error();
    return CallArg(Pure{{bytes->begin(), bytes->end()}});
  }
  if (*index != 1) return variant_error("call argument", *index, at);
  at = r.position();
  auto object_index = r.uleb128();
  if (!object_index) return object_index.error();
  if (*object_index == 0) {
    auto ref = read_object_ref(r);
    if (!ref) return ref.error();
    return CallArg(ObjectArg(*ref));
  }
  if (*object_index != 1) return variant_error("object argument", *object_index, at);
  SharedObject shared;
  auto id = read_address(r);
  if (!id) return id.error();
  shared.id = ObjectID(*id);
  auto version = r.u64();
  if (!version) return version.error();
  shared.initial_shared_version = *version;
  auto mutable_ = r.boolean();
  if (!mutable_) return mutable_.error();
  shared.mutable_ = *mutable_;
  return CallArg(ObjectArg(shared));
}

// The kind's numeric value is the wire tag. GasCoin has no payload, the other kinds carry a 16-bit
// index, and NestedResult adds a second 16-bit index.
void write_argument(Writer& w, const Argument& a) {
  w.uleb128(static_cast<std::uint8_t>(a.kind));
  if (a.kind == Argument::Kind::GasCoin) return;
  w.u16(a.index);
  if (a.kind == Argument::Kind::NestedResult) w.u16(a.nested);
}

Result<Argument> read_argument(Reader& r) {
  const std::size_t at = r.position();
  auto index = r.uleb128();
  if (!index) return index.error();
  // Only tags 0 to 3 are valid argument kinds.
  if (*index > 3) return variant_error("argument", *index, at);
  Argument a{static_cast<Argument::Kind>(*index), 0, 0};
  if (a.kind == Argument::Kind::GasCoin) return a;
  auto i = r.u16();
  if (!i) return i.error();
  a.index = *i;
  if (a.kind == Argument::Kind::NestedResult) {
    auto n = r.u16();
    if (!n) return n.error();
    a.nested = *n;
  }
  return a;
}

// Every command is written as a MoveCall: package, module, function, type arguments, then
// arguments.
void write_command(Writer& w, const Command& c) {
  w.uleb128(0);  // MoveCall
  write_address(w, c.package.bytes());
  w.string(c.module);
  w.string(c.function);
  w.uleb128(c.type_arguments.size());
  for (const auto& t : c.type_arguments) write_type_tag(w, t);
  w.uleb128(c.arguments.size());
  for (const auto& a : c.arguments) write_argument(w, a);
}

Result<Command> read_command(Reader& r) {
  const std::size_t at = r.position();
  auto index = r.uleb128();
  if (!index) return index.error();
  // Commands other than MoveCall cannot be represented and are rejected.
  if (*index != 0) return variant_error("command", *index, at);
  Command c;
  auto package = read_address(r);
  if (!package) return package.error();
  c.package = ObjectID(*package);
  auto module = read_identifier(r);
  if (!module) return module.error();
  c.module = std::move(*module);
  auto function = read_identifier(r);
  if (!function) return function.error();
  c.function = std::move(*function);
  auto type_count = r.length();
  if (!type_count) return type_count.error();
  for (std::size_t i = 0; i < *type_count; ++i) {
    auto t = read_type_tag(r);
    if (!t) return t.error();
    c.type_arguments.push_back(std::move(*t));
  }
  auto argument_count = r.length();
  if (!argument_count) return argument_count.error();
  for (std::size_t i = 0; i < *argument_count; ++i) {
    auto a = read_argument(r);
    if (!a) return a.error();
    c.arguments.push_back(*a);
  }
  return c;
}

}  // namespace

// The kind's value is the tag, mirroring read_type_tag_at. Vector then writes its element and
// Struct its struct tag, while other kinds write nothing more.
void write_type_tag(bcs::Writer& w, const type_tag::TypeTag& tag) {
  using Kind = type_tag::TypeTag::Kind;
  w.uleb128(static_cast<std::uint8_t>(tag.kind()));
  if (tag.kind() == Kind::Vector) write_type_tag(w, tag.element());
  if (tag.kind() == Kind::Struct) write_struct_tag(w, tag.struct_tag());
}

bcs::Result<type_tag::TypeTag> read_type_tag(bcs::Reader& r) { return read_type_tag_at(r, 0); }

// An address as a pure value is its raw bytes. write_call_arg adds the length prefix.
Pure pure_address(const SuiAddress& address) { return Pure{{address.bytes().begin(), address.bytes().end()}}; }

// libsodium's generic hash is BLAKE2b. With a 32-byte output and no key, it yields BLAKE2b-256.
std::array<std::uint8_t, 32> blake2b256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  crypto_generichash(out.data(), out.size(), bytes.data(), bytes.size(), nullptr, 0);
  return out;
}

// The fields are written in fixed order: version tag, kind tag, inputs, commands, sender, gas
// payment list, gas owner, price, budget, then the expiration option. from_bcs and digest both
// depend on this exact layout.
std::vector<std::uint8_t> TransactionData::to_bcs() const {
  Writer w;
  w.uleb128(0);  // TransactionData::V1
  w.uleb128(0);  // TransactionKind::ProgrammableTransaction
  w.uleb128(kind.inputs.size());
  for (const auto& input : kind.inputs) write_call_arg(w, input);
  w.uleb128(kind.commands.size());
  for (const auto& command : kind.commands) write_command(w, command);
  write_address(w, sender.bytes());
  w.uleb128(gas_data.payment.size());
  for (const auto& ref : gas_data.payment) write_object_ref(w, ref);
  write_address(w, gas_data.owner.bytes());
  w.u64(gas_data.price);
  w.u64(gas_data.budget);
  // The expiration is an option: tag 1 followed by a u64 epoch, or tag 0 alone.
  if (expiration) {
    w.uleb128(1);
    w.u64(*expiration);
  } else {
    w.uleb128(0);
  }
  return std::move(w).take();
}

bcs::Result<TransactionData> TransactionData::from_bcs(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  TransactionData data;
  auto version = r.uleb128();
  if (!version) return version.error();
  // Only version 0 is accepted, and that tag is always at byte 0.
  if (*version != 0) return variant_error("transaction data", *version, 0);
  const std::size_t kind_at = r.position();
  auto kind_index = r.uleb128();
  if (!kind_index) return kind_index.error();
  if (*kind_index != 0) return variant_error("transaction kind", *kind_index, kind_at);
  auto input_count = r.length();
  if (!input_count) return input_count.error();
  for (std::size_t i = 0; i < *input_count; ++i) {
    auto input = read_call_arg(r);
    if (!input) return input.error();
    data.kind.inputs.push_back(std::move(*input));
  }
  auto command_count = r.length();
  if (!command_count) return command_count.error();
  for (std::size_t i = 0; i < *command_count; ++i) {
    auto command = read_command(r);
    if (!command) return command.error();
    data.kind.commands.push_back(std::move(*command));
  }
  auto sender = read_address(r);
  if (!sender) return sender.error();
  data.sender = SuiAddress(*sender);
  // The argument equals the byte size of one encoded object reference: address, u64 version, one
  // length byte for the digest, and the digest itself.
  auto payment_count = r.length(base_types::kAddressLength + 8 + 1 + digests::kDigestLength);
  if (!payment_count) return payment_count.error();
  for (std::size_t i = 0; i < *payment_count; ++i) {
    auto ref = read_object_ref(r);
    if (!ref) return ref.error();
    data.gas_data.payment.push_back(*ref);
  }
  auto owner = read_address(r);
  if (!owner) return owner.error();
  data.gas_data.owner = SuiAddress(*owner);
  auto price = r.u64();
  if (!price) return price.error();
  data.gas_data.price = *price;
  auto budget = r.u64();
  if (!budget) return budget.error();
  data.gas_data.budget = *budget;
  const std::size_t expiration_at = r.position();
  auto expiration_index = r.uleb128();
  if (!expiration_index) return expiration_index.error();
  if (*expiration_index == 1) {
    auto epoch = r.u64();
    if (!epoch) return epoch.error();
    data.expiration = *epoch;
  } else if (*expiration_index != 0) {
    return variant_error("expiration", *expiration_index, expiration_at);
  }
  // finish() is checked after the last field, and its error fails the whole decode.
  if (auto end = r.finish(); !end) return end.error();
  return data;
}

// The digest covers the salt followed by the freshly encoded BCS bytes. Any change to a field or
// to the encoding order changes it.
digests::TransactionDigest TransactionData::digest() const {
  auto bytes = to_bcs();
  std::vector<std::uint8_t> salted(kTransactionDataSalt.begin(), kTransactionDataSalt.end());
  salted.insert(salted.end(), bytes.begin(), bytes.end());
  return digests::Digest(blake2b256(salted));
}

}  // namespace sui_types::transaction
