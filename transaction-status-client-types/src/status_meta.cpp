/*
 * Supplies the text names of reward types, the position of each known status-meta key, and the
 * readers for the return-data pair and the transaction status. The status is read from an Ok/Err
 * enum value into a boost::system::result that holds either success or a TransactionError.
 */
#include "tarvo_transaction_status_client_types/status_meta.hpp"

namespace tarvo_sdk::reward_type {

std::string_view to_string(RewardType type) noexcept {
  switch (type) {
    case RewardType::Fee: return "Fee";
    case RewardType::Rent: return "Rent";
    case RewardType::Staking: return "Staking";
    case RewardType::Voting: return "Voting";
  }
  // Reached only for a value outside the four enumerators.
  return "Fee";
}

}  // namespace tarvo_sdk::reward_type

namespace tarvo_transaction_status_client_types {

using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

// Does an exact, case-sensitive linear search over the known keys and returns the key's position
// in kKeys. For example, "fee" gives 2 and "computeUnitsConsumed" gives 11, while any key not in
// the list, such as "Fee", gives kIgnoredStatusMetaKey.
std::size_t status_meta_key_position(std::string_view key) noexcept {
  static constexpr std::string_view kKeys[] = {
      "err",          "status",           "fee",       "preBalances",        "postBalances",
      "innerInstructions", "logMessages", "preTokenBalances", "postTokenBalances", "rewards",
      "returnData",   "computeUnitsConsumed"};
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (kKeys[i] == key) return i;
  }
  return kIgnoredStatusMetaKey;
}

Result<std::pair<std::string, UiReturnDataEncoding>> ReturnDataPair::read(const Value& value,
                                                                          ReadContext ctx) {
  // A non-array value is refused here, before a sequence reader is built over its items.
  if (!value.is_array()) return Error::invalid_type(json_record::describe(value), "a tuple of size 2");
  // The text is read first and then the encoding. Any failure returns at once, and the result of
  // finish() is checked only after both elements have been read.
  json_record::SeqAccess seq(value.items(), "a tuple of size 2", 2, ctx);
  auto text = seq.next<std::string>();
  if (!text) return text.error();
  auto encoding = seq.next<UiReturnDataEncoding>();
  if (!encoding) return encoding.error();
  if (auto done = seq.finish(); !done) return done.error();
  return std::pair(std::move(*text), *encoding);
}

// Variant 0 ("Ok") needs a payload that is JSON null; {"Ok": null} gives success and {"Ok": 5} is
// refused. When read_variant gives no payload at all, the error describes it as a unit variant.
// Any other index is "Err", whose payload is read as a TransactionError.
Result<TransactionStatus> TransactionStatusCodec::read(const Value& value, ReadContext ctx) {
  static constexpr std::string_view kNames[] = {"Ok", "Err"};
  auto variant = json_record::read_variant(value, kNames, ctx);
  if (!variant) return variant.error();
  if (variant->index == 0) {
    if (variant->data == nullptr) return Error::invalid_type("unit variant", "newtype variant");
    if (!variant->data->is_null()) return Error::invalid_type(json_record::describe(*variant->data), "unit");
    return TransactionStatus{};
  }
  auto error = json_record::read_newtype_variant<TransactionError>(*variant, ctx);
  if (!error) return error.error();
  // in_place_error builds the result in its error state, holding the TransactionError that was
  // read.
  return TransactionStatus(boost::system::in_place_error, std::move(*error));
}

}  // namespace tarvo_transaction_status_client_types
