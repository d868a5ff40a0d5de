#pragma once
// Accounts as a Tarvo node writes them in JSON: `UiAccount`, the forms of its data
// (`UiAccountData`), the data encodings (`UiAccountEncoding`) and the node-parsed data
// record (`ParsedAccount`), with their readers and the decoding of the data to bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>
#include <json_record/read.hpp>

namespace tarvo_account_decoder_client_types {

using json_record::ReadContext;

/// The reading context of a value that was parsed first: duplicate keys refused.
inline constexpr ReadContext kParsedValue{json_record::Mode::value, json_record::DuplicateKeys::refuse};

enum class UiAccountEncoding : std::uint8_t { Binary, Base58, Base64, JsonParsed, Base64Zstd };

/// "binary", "base58", "base64", "jsonParsed", "base64+zstd".
std::string_view to_string(UiAccountEncoding encoding) noexcept;
/// `Binary`, `Base58`, `Base64`, `JsonParsed`, `Base64Zstd`.
std::string_view debug_name(UiAccountEncoding encoding) noexcept;

inline auto json_description(json_record::tag_t<UiAccountEncoding>) {
  return json_record::enumeration<UiAccountEncoding>(
      "UiAccountEncoding", {"binary", "base58", "base64", "jsonParsed", "base64+zstd"},
      {UiAccountEncoding::Binary, UiAccountEncoding::Base58, UiAccountEncoding::Base64,
       UiAccountEncoding::JsonParsed, UiAccountEncoding::Base64Zstd});
}

/// Account data as parsed by the node (not the parsed message key of the transaction
/// records, which shares the short name).
struct ParsedAccount {
  std::string program;
  json_record::Value parsed;
  std::uint64_t space = 0;
  friend bool operator==(const ParsedAccount&, const ParsedAccount&) = default;
};

inline auto json_description(json_record::tag_t<ParsedAccount>) {
  using json_record::field;
  return json_record::record<ParsedAccount>("ParsedAccount",
                                            field("program", &ParsedAccount::program),
                                            field("parsed", &ParsedAccount::parsed),
                                            field("space", &ParsedAccount::space));
}

/// Why binary account data did not decode.
struct AccountDataError {
  enum class Kind : std::uint8_t { InvalidBase58, InvalidBase64, InvalidZstd, TooLarge };
  Kind kind = Kind::InvalidBase58;
  /// "Failed to decode account data due to: " and the cause.
  std::string_view message() const noexcept;
  friend bool operator==(const AccountDataError&, const AccountDataError&) = default;
};

/// The account's data in one of the three forms a node writes.
struct UiAccountData {
  /// A bare text: base58 data.
  struct LegacyBinary {
    std::string text;
    friend bool operator==(const LegacyBinary&, const LegacyBinary&) = default;
  };
  /// [text, encoding].
  struct Binary {
    std::string text;
    UiAccountEncoding encoding = UiAccountEncoding::Binary;
    friend bool operator==(const Binary&, const Binary&) = default;
  };

  std::variant<LegacyBinary, ParsedAccount, Binary> value;

  /// The data bytes, or none for a form without bytes ("binary", "jsonParsed", parsed
  /// data); a decoding or decompression failure is an error. Decompressed data is
  /// limited to 10 MiB, the largest account.
  boost::system::result<std::optional<std::vector<std::uint8_t>>, AccountDataError> try_decode() const;
  /// The data bytes, or none when the form has none or the data does not decode.
  std::optional<std::vector<std::uint8_t>> decode() const;

  friend bool operator==(const UiAccountData&, const UiAccountData&) = default;
};

}  // namespace tarvo_account_decoder_client_types

// The data is an untagged choice: a text, then the parsed form, then [text, encoding];
// none fitting gives "data did not match any variant of untagged enum UiAccountData".
template <>
struct json_record::Codec<tarvo_account_decoder_client_types::UiAccountData> {
  static json_record::Result<tarvo_account_decoder_client_types::UiAccountData> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

namespace tarvo_account_decoder_client_types {

/// Reads the binary form alone: [text, `UiAccountEncoding`].
json_record::Result<UiAccountData::Binary> read_ui_account_data_binary(
    const json_record::Value& value, ReadContext ctx = ReadContext::buffered());

struct UiAccount {
  std::uint64_t lamports = 0;
  UiAccountData data;
  std::string owner;
  bool executable = false;
  std::uint64_t rent_epoch = 0;
  std::optional<std::uint64_t> space;
  friend bool operator==(const UiAccount&, const UiAccount&) = default;
};

inline auto json_description(json_record::tag_t<UiAccount>) {
  using json_record::field;
  return json_record::record<UiAccount>(
      "UiAccount", field("lamports", &UiAccount::lamports), field("data", &UiAccount::data),
      field("owner", &UiAccount::owner), field("executable", &UiAccount::executable),
      field("rentEpoch", &UiAccount::rent_epoch), field("space", &UiAccount::space));
}

/// Reads an account from a value parsed first (an account read's value, an element of
/// a simulation result's accounts).
json_record::Result<UiAccount> read_ui_account(const json_record::Value& value,
                                               ReadContext ctx = kParsedValue);

/// Debug forms: `LegacyBinary("…")`, `Json(ParsedAccount { … })`, `Binary("…", Base64)`;
/// `UiAccount { lamports: 1, data: …, owner: "…", executable: false, rent_epoch: 2, space: Some(3) }`.
std::string debug_string(const UiAccountData& data);
std::string debug_string(const ParsedAccount& account);
std::string debug_string(const UiAccount& account);

}  // namespace tarvo_account_decoder_client_types

