/*
 * Reads the transaction-side JSON records. For a confirmed transaction, "slot" and "blockTime" are
 * taken from the outer object, and every other member is gathered in order into a new object that
 * is read as EncodedTransactionWithStatusMeta. The two public overloads differ only in whether
 * those members are copied out of the caller's value or moved out of it. The untagged readers for
 * messages, encoded transactions and versions hand each alternative reader to
 * json_record::untagged in a fixed order, some of them through form_reader.
 */
#include "tarvo_transaction_status_client_types/transaction.hpp"

namespace tsct = tarvo_transaction_status_client_types;
using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

namespace tarvo_transaction_status_client_types {

// Accepts only an array of exactly two elements, the text and then its TransactionBinaryEncoding;
// both reads and finish() must succeed.
Result<EncodedTransaction::Binary> read_encoded_transaction_binary(const Value& value, ReadContext ctx) {
  if (!value.is_array()) {
    return Error::invalid_type(json_record::describe(value), "tuple variant EncodedTransaction::Binary");
  }
  json_record::SeqAccess seq(value.items(), "tuple variant EncodedTransaction::Binary with 2 elements",
                             2, ctx);
  auto text = seq.next<std::string>();
  if (!text) return text.error();
  auto encoding = seq.next<TransactionBinaryEncoding>();
  if (!encoding) return encoding.error();
  if (auto done = seq.finish(); !done) return done.error();
  return EncodedTransaction::Binary{std::move(*text), *encoding};
}

namespace {

// Has a single enumerator, used only to recognise the "legacy" version string.
enum class Legacy : std::uint8_t { Legacy };

// Describes the Legacy enumeration for read_enum, pairing the text "legacy" with Legacy::Legacy.
auto legacy_description() {
  return json_record::enumeration<Legacy>("Legacy", {"legacy"}, {Legacy::Legacy});
}

// Wraps the reader of one alternative so that its record lands in `Choice::value`.
template <class Choice, class Form>
struct form_reader {
  // Reads Form with the given context and wraps it in Choice, passing any read error through
  // unchanged.
  Result<Choice> operator()(const Value& v, ReadContext ctx) const {
    auto form = json_record::read<Form>(v, ctx);
    if (!form) return form.error();
    return Choice{std::move(*form)};
  }
};

}  // namespace

namespace {

// Walks the result's members: "slot" and "blockTime" are read at once, every other member
// is handed to `set_aside` in order for the inner record.
template <class SetAside>
Result<EncodedConfirmedTransactionWithStatusMeta> read_confirmed(const Value& result, SetAside set_aside) {
  // slot and blockTime are always read in value mode with duplicate keys refused, whatever context
  // the caller uses elsewhere.
  constexpr ReadContext outer{json_record::Mode::value, json_record::DuplicateKeys::refuse};
  if (!result.is_object()) {
    return Error::invalid_type(json_record::describe(result),
                               "struct EncodedConfirmedTransactionWithStatusMeta");
  }
  EncodedConfirmedTransactionWithStatusMeta out;
  // The members are scanned directly, so these flags are what catch repeats; an object with two
  // "slot" members fails with duplicate_field("slot").
  bool have_slot = false;
  bool have_block_time = false;
  // The reservation covers the case where every member is set aside, so pushing members never
  // outgrows the reserved space.
  Value rest = Value::object();
  rest.members().reserve(result.members().size());
  for (std::size_t i = 0; i < result.members().size(); ++i) {
    const auto& member = result.members()[i];
    if (member.key == "slot") {
      if (have_slot) return Error::duplicate_field("slot");
      have_slot = true;
      auto slot = json_record::read<std::uint64_t>(member.value, outer);
      if (!slot) return slot.error();
      out.slot = *slot;
    } else if (member.key == "blockTime") {
      if (have_block_time) return Error::duplicate_field("blockTime");
      have_block_time = true;
      // A JSON null gives an empty optional. If the key is absent, out.block_time keeps the value
      // it had when out was default-constructed.
      auto block_time = json_record::read<std::optional<std::int64_t>>(member.value, outer);
      if (!block_time) return block_time.error();
      out.block_time = *block_time;
    } else {
      rest.members().push_back(set_aside(i));
    }
  }
  // slot is required but blockTime is not.
  if (!have_slot) return Error::missing_field("slot");
  // The gathered members are read with ReadContext::buffered() rather than the outer context.
  auto inner = json_record::read<EncodedTransactionWithStatusMeta>(rest, ReadContext::buffered());
  if (!inner) return inner.error();
  out.transaction = std::move(*inner);
  return out;
}

}  // namespace

Result<EncodedConfirmedTransactionWithStatusMeta> read_confirmed_transaction_json(const Value& result) {
  // Each set-aside member is copied, so the caller's value stays intact.
  return read_confirmed(result, [&](std::size_t i) { return result.members()[i]; });
}

Result<EncodedConfirmedTransactionWithStatusMeta> read_confirmed_transaction_json(Value&& result) {
  // Each set-aside member is moved out of the caller's value, so those members are left moved-from
  // once the read finishes. The key is compared before the move, and the member count does not
  // change.
  return read_confirmed(result, [&](std::size_t i) { return std::move(result.members()[i]); });
}

}  // namespace tarvo_transaction_status_client_types

// Offers the four message forms in this order: parsed legacy, raw legacy, parsed batched and raw
// batched.
Result<tsct::UiMessage> json_record::Codec<tsct::UiMessage>::read(const Value& value, ReadContext ctx) {
  return json_record::untagged<tsct::UiMessage>(
      "UiMessage", value, ctx, tsct::form_reader<tsct::UiMessage, tsct::UiParsedLegacyMessage>{},
      tsct::form_reader<tsct::UiMessage, tsct::UiRawLegacyMessage>{},
      tsct::form_reader<tsct::UiMessage, tsct::UiParsedBatchedTransactionMessages>{},
      tsct::form_reader<tsct::UiMessage, tsct::UiRawBatchedTransactionMessages>{});
}

// A bare JSON string becomes LegacyBinary and a two-element array becomes the Binary tuple. The
// UiTransaction and UiAccountsList records follow, in that order.
Result<tsct::EncodedTransaction> json_record::Codec<tsct::EncodedTransaction>::read(const Value& value,
                                                                                    ReadContext ctx) {
  using T = tsct::EncodedTransaction;
  return json_record::untagged<T>(
      "EncodedTransaction", value, ctx,
      [](const Value& v, ReadContext) -> Result<T> {
        // The string alternative ignores the read context and refuses any non-string value.
        if (!v.is_string()) return Error::invalid_type(json_record::describe(v), "a string");
        return T{T::LegacyBinary{v.as_string()}};
      },
      [](const Value& v, ReadContext inner) -> Result<T> {
        auto binary = tsct::read_encoded_transaction_binary(v, inner);
        if (!binary) return binary.error();
        return T{std::move(*binary)};
      },
      tsct::form_reader<T, tsct::UiTransaction>{}, tsct::form_reader<T, tsct::UiAccountsList>{});
}

// The string "legacy" gives T::legacy(), and a value read as std::uint8_t gives T::number. For
// example, 0 becomes number(0).
Result<tsct::TransactionVersion> json_record::Codec<tsct::TransactionVersion>::read(const Value& value,
                                                                                    ReadContext ctx) {
  using T = tsct::TransactionVersion;
  return json_record::untagged<T>(
      "TransactionVersion", value, ctx,
      [](const Value& v, ReadContext inner) -> Result<T> {
        auto legacy = json_record::read_enum(tsct::legacy_description(), v, inner);
        if (!legacy) return legacy.error();
        return T::legacy();
      },
      [](const Value& v, ReadContext inner) -> Result<T> {
        // Version numbers are read as std::uint8_t.
        auto number = json_record::read<std::uint8_t>(v, inner);
        if (!number) return number.error();
        return T::number(*number);
      });
}
