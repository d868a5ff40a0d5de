/*
 * Tests the parsing and printing of Move type tags. Each valid text must parse and print in
 * canonical form: addresses are padded to 64 lower-case hex digits, spaces are dropped, and ", "
 * separates type parameters. The canonical text must parse back to an equal tag. StructTag parsing
 * must keep the address, module, name and parameters, and it refuses any tag that is not a struct.
 * Malformed and overly deep texts must fail with an error.
 */
#include "sui_types/type_tag.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using sui_types::type_tag::StructTag;
using sui_types::type_tag::TypeTag;

// Left-pads the hex to 64 digits, so "2" becomes "0x" followed by 63 zeros and "2". `short_hex`
// must hold at most 64 digits.
std::string long_address(std::string_view short_hex) {
  return "0x" + std::string(64 - short_hex.size(), '0') + std::string(short_hex);
}

TEST(TypeTagText, ParsesAndWritesCanonically) {
  const std::string two = long_address("2");
  struct Case {
    std::string text;
    std::string canonical;
  };
  // Covers free spacing inside angle brackets, upper-case hex such as "ABC" printed as "abc", and
  // names that start with an underscore.
  const Case cases[] = {
      {"bool", "bool"},
      {"u8", "u8"},
      {"u16", "u16"},
      {"u32", "u32"},
      {"u64", "u64"},
      {"u128", "u128"},
      {"u256", "u256"},
      {"address", "address"},
      {"signer", "signer"},
      {"vector<u8>", "vector<u8>"},
      {"vector < vector<address> >", "vector<vector<address>>"},
      {"0x2::sui::SUI", two + "::sui::SUI"},
      {"0x2::coin::Coin<0x2::sui::SUI>", two + "::coin::Coin<" + two + "::sui::SUI>"},
      {"0x2::dynamic_field::Field<address,0x2::object::ID>",
       two + "::dynamic_field::Field<address, " + two + "::object::ID>"},
      {"0xABC::m::S< u8 , vector<0x1::string::String> >",
       long_address("abc") + "::m::S<u8, vector<" + long_address("1") + "::string::String>>"},
      {"0x2::m::_x", two + "::m::_x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tag = TypeTag::parse(c.text);
    ASSERT_TRUE(tag) << tag.error();
    EXPECT_EQ(tag->to_canonical_string(), c.canonical);
    // Checks that the canonical text parses back to the same tag.
    auto again = TypeTag::parse(c.canonical);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *tag);
  }
}

TEST(TypeTagText, StructTagHoldsItsParts) {
  auto tag = StructTag::parse("0x2::coin::Coin<0x2::sui::SUI>");
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(tag->address.to_string(), long_address("2"));
  EXPECT_EQ(tag->module, "coin");
  EXPECT_EQ(tag->name, "Coin");
  ASSERT_EQ(tag->type_params.size(), 1u);
  EXPECT_EQ(tag->type_params[0].kind(), TypeTag::Kind::Struct);
  EXPECT_EQ(tag->type_params[0].struct_tag().name, "SUI");
  // A primitive is refused, and so is a vector, even one holding a struct.
  EXPECT_FALSE(StructTag::parse("u8"));
  EXPECT_FALSE(StructTag::parse("vector<0x2::sui::SUI>"));
}

TEST(TypeTagText, RefusesMalformedTexts) {
  const std::string cases[] = {
      "",
      "u7",
      "U8",
      "vector",
      "vector<>",
      "vector<u8",
      "vector<u8>>",
      "0x2::coin",
      "0x2::coin::",
      "2::coin::Coin",
      "0x::coin::Coin",
      "0xg::coin::Coin",
      "0x2::1coin::Coin",
      "0x2::coin::_",
      "0x2::coin::Coin<>",
      "0x2::coin::Coin<u8,>",
      "0x2::coin::Coin<u8",
      "0x2::coin::Coin u8",
      "0x2:coin:Coin",
      "package",
      std::string(70, 'v'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto tag = TypeTag::parse(text);
    ASSERT_FALSE(tag);
    // `rfind` at position 0 returns 0 only when the error starts with that prefix.
    EXPECT_EQ(tag.error().rfind("Invalid type tag \"", 0), 0u) << tag.error();
  }
}

TEST(TypeTagText, DeepNestingIsAnErrorNotACrash) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "vector<";
  deep += "u8";
  for (int i = 0; i < 100000; ++i) deep += ">";
  // 100000 nested vectors must come back as a parse error rather than exhaust the stack.
  EXPECT_FALSE(TypeTag::parse(deep));
  std::string within;
  for (int i = 0; i < 60; ++i) within += "vector<";
  within += "u8";
  for (int i = 0; i < 60; ++i) within += ">";
  // 60 levels must still parse, so the depth limit lies between 60 and 100000.
  EXPECT_TRUE(TypeTag::parse(within));
}

}  // namespace
