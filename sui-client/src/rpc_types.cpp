/*
 * Converts between the node's JSON and two of its RPC shapes: object owners and normalized Move
 * types. read_owner and MoveNormalizedType::read accept either a bare text or an object with
 * exactly one member whose key picks the variant. write_owner and MoveNormalizedType::write emit
 * the same shapes. Owner::get_owner_address and MoveNormalizedType::is_tx_context answer questions
 * about already decoded values, so they rely on the readers having filled the address, inner and
 * struct fields.
 */
#include "sui_sdk/rpc_types.hpp"

#include <algorithm>
#include <utility>

namespace sui_sdk::rpc_types {

namespace {

// A version arrives either as a JSON unsigned number, taken directly, or as text parsed by
// U64Text. Any other JSON kind fails in U64Text::read.
json_record::Result<std::uint64_t> read_version(const json_record::Value& v) {
  if (v.kind() == json_record::Kind::uint64) return v.as_uint64();
  return json_codecs::U64Text::read(v, {});
}

}  // namespace

// Only the address, object and consensus_address kinds carry an address. Even for those kinds an
// unset address falls through to the error text, as do shared, immutable and other.
boost::system::result<sui_types::base_types::SuiAddress, std::string> Owner::get_owner_address() const {
  switch (kind) {
    case Kind::address:
    case Kind::object:
    case Kind::consensus_address:
      if (address) return *address;
      break;
    case Kind::shared:
    case Kind::immutable:
    case Kind::other:
      break;
  }
  return std::string("Unexpected owner type");
}

// A bare text must be exactly "Immutable". Otherwise the value must be an object with one member,
// and that member's key selects the variant. For example, {"AddressOwner":"0x…"} yields kind
// address with the parsed address set.
json_record::Result<Owner> read_owner(const json_record::Value& v) {
  Owner owner;
  if (v.is_string()) {
    // "Immutable" is the one owner the node writes as a bare text.
    if (v.as_string() != "Immutable") return json_record::Error::invalid_value(json_record::describe(v), "an owner");
    owner.kind = Owner::Kind::immutable;
    return owner;
  }
  if (!v.is_object() || v.members().size() != 1) {
    return json_record::Error::invalid_type(json_record::describe(v), "an object owner");
  }
  const auto& [key, value] = v.members().front();
  if (key == "AddressOwner" || key == "ObjectOwner") {
    auto address = json_record::read<sui_types::base_types::SuiAddress>(value);
    if (!address) return address.error();
    owner.kind = key == "AddressOwner" ? Owner::Kind::address : Owner::Kind::object;
    owner.address = *address;
    return owner;
  }
  if (key == "ConsensusAddressOwner") {
    // The consensus owner nests its address one level deeper, under "owner". A non-object payload
    // reports the same missing-field error as an absent field.
    const auto* owner_field = value.is_object() ? value.find("owner") : nullptr;
    if (owner_field == nullptr) return json_record::Error::missing_field("owner");
    auto address = json_record::read<sui_types::base_types::SuiAddress>(*owner_field);
    if (!address) return address.error();
    return Owner::consensus_address_owner(*address);
  }
  if (key == "Shared") {
    // The shared version may be a JSON number or text, through read_version.
    const auto* version = value.is_object() ? value.find("initial_shared_version") : nullptr;
    if (version == nullptr) return json_record::Error::missing_field("initial_shared_version");
    auto read = read_version(*version);
    if (!read) return read.error();
    owner.kind = Owner::Kind::shared;
    owner.initial_shared_version = *read;
    return owner;
  }
  // An object keyed "Immutable" is also accepted. Any other single key succeeds with a
  // default-constructed Owner, so its kind stays at the default that Owner declares.
  if (key == "Immutable") owner.kind = Owner::Kind::immutable;
  return owner;
}

// This mirrors read_owner. An address or consensus owner with no address writes an empty text, and
// kind other writes JSON null.
void write_owner(json_record::Writer& w, const Owner& v) {
  switch (v.kind) {
    case Owner::Kind::address:
    case Owner::Kind::object:
      w.begin_object();
      w.key(v.kind == Owner::Kind::address ? "AddressOwner" : "ObjectOwner");
      w.string(v.address ? v.address->to_string() : std::string());
      w.end_object();
      return;
    case Owner::Kind::consensus_address:
      w.begin_object();
      w.key("ConsensusAddressOwner");
      w.begin_object();
      w.key("owner");
      w.string(v.address ? v.address->to_string() : std::string());
      w.end_object();
      w.end_object();
      return;
    case Owner::Kind::shared:
      w.begin_object();
      w.key("Shared");
      w.begin_object();
      w.key("initial_shared_version");
      w.uint64(v.initial_shared_version);
      w.end_object();
      w.end_object();
      return;
    case Owner::Kind::immutable:
      w.string("Immutable");
      return;
    case Owner::Kind::other:
      w.null();
      return;
  }
}

// Primitive types are bare texts matched exactly against the table. Composite types are
// single-member objects. Vector, Reference and MutableReference recurse on their payload, and
// TypeParameter is an index that must fit in 16 bits.
json_record::Result<MoveNormalizedType> MoveNormalizedType::read(const json_record::Value& v,
                                                                 json_record::ReadContext ctx) {
  using K = MoveNormalizedType::Kind;
  MoveNormalizedType t;
  if (v.is_string()) {
    static constexpr std::pair<std::string_view, K> kPrimitives[] = {
        {"Bool", K::Bool}, {"U8", K::U8},     {"U16", K::U16},         {"U32", K::U32},       {"U64", K::U64},
        {"U128", K::U128}, {"U256", K::U256}, {"Address", K::Address}, {"Signer", K::Signer},
    };
    for (const auto& [name, kind] : kPrimitives) {
      if (v.as_string() == name) {
        t.kind = kind;
        return t;
      }
    }
    return json_record::Error::invalid_value(json_record::describe(v), "a Move type");
  }
  if (!v.is_object() || v.members().size() != 1) {
    return json_record::Error::invalid_type(json_record::describe(v), "a Move type");
  }
  const auto& [key, value] = v.members().front();
  if (key == "Struct") {
    t.kind = K::Struct;
    const json_record::Value* address = value.is_object() ? value.find("address") : nullptr;
    const json_record::Value* module = value.is_object() ? value.find("module") : nullptr;
    const json_record::Value* name = value.is_object() ? value.find("name") : nullptr;
    if (!address || !address->is_string() || !module || !module->is_string() || !name || !name->is_string()) {
      return json_record::Error::custom("a Struct type needs the texts address, module and name");
    }
    t.address = address->as_string();
    t.module = module->as_string();
    t.name = name->as_string();
    // An absent or null typeArguments leaves the list empty. Entries are read recursively with the
    // same context.
    if (const auto* args = value.find("typeArguments"); args != nullptr && !args->is_null()) {
      auto read = json_record::read<std::vector<MoveNormalizedType>>(*args, ctx);
      if (!read) return read.error();
      t.type_arguments = std::move(*read);
    }
    return t;
  }
  if (key == "Vector" || key == "Reference" || key == "MutableReference") {
    t.kind = key == "Vector" ? K::Vector : key == "Reference" ? K::Reference : K::MutableReference;
    auto inner = read(value, ctx);
    if (!inner) return inner;
    t.inner.push_back(std::move(*inner));
    return t;
  }
  if (key == "TypeParameter") {
    auto index = json_record::read<std::uint16_t>(value, ctx);
    if (!index) return index.error();
    t.kind = K::TypeParameter;
    t.type_parameter = *index;
    return t;
  }
  return json_record::Error::custom("unknown Move type kind " + key);
}

void MoveNormalizedType::write(json_record::Writer& w, const MoveNormalizedType& v) {
  using K = MoveNormalizedType::Kind;
  // This relies on the first nine Kind enumerators being Bool through Signer in exactly this
  // order. A kind whose numeric value is below 9 is written as the text at that index, and
  // everything else becomes a one-member object.
  static constexpr std::string_view kNames[] = {"Bool", "U8", "U16", "U32", "U64", "U128", "U256", "Address", "Signer"};
  const auto index = static_cast<std::size_t>(v.kind);
  if (index < std::size(kNames)) {
    w.string(kNames[index]);
    return;
  }
  w.begin_object();
  switch (v.kind) {
    case K::Struct:
      w.key("Struct");
      w.begin_object();
      w.key("address");
      w.string(v.address);
      w.key("module");
      w.string(v.module);
      w.key("name");
      w.string(v.name);
      // typeArguments is always written, as an empty array when there are none.
      w.key("typeArguments");
      w.begin_array();
      for (const auto& a : v.type_arguments) write(w, a);
      w.end_array();
      w.end_object();
      break;
    case K::TypeParameter:
      w.key("TypeParameter");
      w.uint64(v.type_parameter);
      break;
    default:
      w.key(v.kind == K::Vector ? "Vector" : v.kind == K::Reference ? "Reference" : "MutableReference");
      // Vector and both reference kinds use inner.front(), which read always fills with exactly
      // one element.
      write(w, v.inner.front());
  }
  w.end_object();
}

// This matches a Reference or MutableReference to struct tx_context::TxContext. The struct's
// address must parse, with its last byte equal to 2 and the other 31 bytes zero.
bool MoveNormalizedType::is_tx_context() const {
  if ((kind != Kind::Reference && kind != Kind::MutableReference) || inner.empty()) return false;
  const auto& s = inner.front();
  if (s.kind != Kind::Struct || s.module != "tx_context" || s.name != "TxContext") return false;
  auto address = sui_types::base_types::SuiAddress::parse(s.address);
  return address && address->bytes()[31] == 2 &&
         std::all_of(address->bytes().begin(), address->bytes().end() - 1, [](std::uint8_t b) { return b == 0; });
}

}  // namespace sui_sdk::rpc_types
