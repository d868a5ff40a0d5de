#pragma once
// Move type tags as Sui names them: primitives, vectors and struct types.
//
// Text read: "bool", "u8" … "u256", "address", "signer", "vector<T>", and struct types
// "0x{address}::{module}::{name}" with optional type arguments in angle brackets, separated
// by commas; spaces between tokens are allowed; the address takes 1 to 64 hex digits.
// Text written (canonical): the address as "0x" and 64 lower-case digits, type arguments
// separated by ", ": "0x00…02::coin::Coin<0x00…02::sui::SUI>".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

#include "sui_types/base_types.hpp"

namespace sui_types::type_tag {

struct StructTag;

class TypeTag {
 public:
  /// The variants in their BCS order.
  enum class Kind : std::uint8_t {
    Bool = 0,
    U8 = 1,
    U64 = 2,
    U128 = 3,
    Address = 4,
    Signer = 5,
    Vector = 6,
    Struct = 7,
    U16 = 8,
    U32 = 9,
    U256 = 10,
  };
  static constexpr std::uint8_t kVariantCount = 11;

  /// A primitive type; `Vector` and `Struct` need their own makers.
  explicit TypeTag(Kind primitive = Kind::Bool);
  static TypeTag vector(TypeTag element);
  static TypeTag structure(StructTag tag);

  TypeTag(const TypeTag& other);
  TypeTag(TypeTag&&) noexcept;
  TypeTag& operator=(const TypeTag& other);
  TypeTag& operator=(TypeTag&&) noexcept;
  ~TypeTag();

  Kind kind() const noexcept { return kind_; }
  /// The element type of a `Vector`.
  const TypeTag& element() const { return *element_; }
  /// The struct type of a `Struct`.
  const StructTag& struct_tag() const { return *struct_; }

  /// Parses a whole type text; "Invalid type tag \"{text}\": {reason}" on failure.
  static boost::system::result<TypeTag, std::string> parse(std::string_view text);
  std::string to_canonical_string() const;

  friend bool operator==(const TypeTag& a, const TypeTag& b);

 private:
  Kind kind_;
  std::unique_ptr<TypeTag> element_;
  std::unique_ptr<StructTag> struct_;
};

struct StructTag {
  base_types::SuiAddress address;
  std::string module;
  std::string name;
  std::vector<TypeTag> type_params;

  /// Parses a whole struct type text; "Invalid struct tag \"{text}\": {reason}" on failure.
  static boost::system::result<StructTag, std::string> parse(std::string_view text);
  std::string to_canonical_string() const;

  friend bool operator==(const StructTag&, const StructTag&) = default;
};

/// Nesting of type arguments and vectors accepted by the parser.
inline constexpr std::size_t kMaxTypeDepth = 64;

/// Whether `text` is a Move identifier: a letter, or "_" and at least one more character,
/// followed by letters, digits and "_".
bool is_valid_identifier(std::string_view text) noexcept;

}  // namespace sui_types::type_tag
