#pragma once
// Result envelopes of RPC calls and the values they carry: `Response` with its
// `RpcResponseContext`, `OptionalContext`, `RpcBlockhash`, `RpcKeyedAccount` and
// `CrossChainResponse`, with their readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <json_record/read.hpp>
#include <tarvo_account_decoder_client_types/ui_account.hpp>

#include "tarvo_rpc_client_api/api_version.hpp"

namespace tarvo_rpc_client_api {

/// How a reply's result, parsed first, is read: duplicate keys are refused.
inline constexpr json_record::ReadContext kParsedValue{json_record::Mode::value,
                                                       json_record::DuplicateKeys::refuse};

}  // namespace tarvo_rpc_client_api

// A JSON text parsed as a semantic version; the parser's message on failure.
template <>
struct json_record::Codec<tarvo_rpc_client_api::RpcApiVersion> {
  static json_record::Result<tarvo_rpc_client_api::RpcApiVersion> read(const json_record::Value& value,
                                                                       json_record::ReadContext ctx);
};

namespace tarvo_rpc_client_api {

struct RpcResponseContext {
  std::uint64_t slot = 0;
  std::optional<RpcApiVersion> api_version;
  friend bool operator==(const RpcResponseContext&, const RpcResponseContext&) = default;
};

inline auto json_description(json_record::tag_t<RpcResponseContext>) {
  using json_record::field;
  using T = RpcResponseContext;
  return json_record::record<T>("RpcResponseContext", field("slot", &T::slot),
                                field("apiVersion", &T::api_version));
}

/// {"context", "value"}; when `T` is optional a missing "value" (or null) is none.
template <class T>
struct Response {
  RpcResponseContext context;
  T value{};
  friend bool operator==(const Response&, const Response&) = default;
};

template <class T>
auto json_description(json_record::tag_t<Response<T>>) {
  using json_record::field;
  using R = Response<T>;
  return json_record::record<R>("Response", field("context", &R::context), field("value", &R::value));
}

/// A result that may or may not carry its context: a `Response` first, else the bare value.
template <class T>
struct OptionalContext {
  std::variant<Response<T>, T> result;
  /// The value, whichever form carried it.
  const T& value() const& {
    if (const auto* response = std::get_if<Response<T>>(&result)) return response->value;
    return std::get<T>(result);
  }
  T take_value() && {
    if (auto* response = std::get_if<Response<T>>(&result)) return std::move(response->value);
    return std::move(std::get<T>(result));
  }
};

}  // namespace tarvo_rpc_client_api

template <class T>
struct json_record::Codec<tarvo_rpc_client_api::OptionalContext<T>> {
  static json_record::Result<tarvo_rpc_client_api::OptionalContext<T>> read(
      const json_record::Value& value, json_record::ReadContext ctx) {
    using O = tarvo_rpc_client_api::OptionalContext<T>;
    return json_record::untagged<O>(
        "OptionalContext", value, ctx,
        [](const json_record::Value& v, json_record::ReadContext inner) -> json_record::Result<O> {
          auto response = json_record::read<tarvo_rpc_client_api::Response<T>>(v, inner);
          if (!response) return response.error();
          return O{std::move(*response)};
        },
        [](const json_record::Value& v, json_record::ReadContext inner) -> json_record::Result<O> {
          auto bare = json_record::read<T>(v, inner);
          if (!bare) return bare.error();
          return O{std::move(*bare)};
        });
  }
};

namespace tarvo_rpc_client_api {

/// The value of getLatestBlockhash.
struct RpcBlockhash {
  std::string blockhash;  // base58, checked by the caller
  std::uint64_t last_valid_block_height = 0;
  friend bool operator==(const RpcBlockhash&, const RpcBlockhash&) = default;
};

inline auto json_description(json_record::tag_t<RpcBlockhash>) {
  using json_record::field;
  using T = RpcBlockhash;
  return json_record::record<T>("RpcBlockhash", field("blockhash", &T::blockhash),
                                field("lastValidBlockHeight", &T::last_valid_block_height));
}

/// One entry of a program-accounts result.
struct RpcKeyedAccount {
  std::string pubkey;  // base58, turned into a key by the caller
  tarvo_account_decoder_client_types::UiAccount account;
  friend bool operator==(const RpcKeyedAccount&, const RpcKeyedAccount&) = default;
};

inline auto json_description(json_record::tag_t<RpcKeyedAccount>) {
  using json_record::field;
  using T = RpcKeyedAccount;
  return json_record::record<T>("RpcKeyedAccount", field("pubkey", &T::pubkey),
                                field("account", &T::account));
}

/// The outcome of a cross-chain deposit submission.
enum class CrossChainResponse : std::uint8_t {
  Submitted,
  ValidationFailed,
  Duplicate,
  InvalidFormat,
  InternalError,
  CantProcess,
};

/// The variant's name, which is also its debug text.
std::string_view to_string(CrossChainResponse response) noexcept;

inline auto json_description(json_record::tag_t<CrossChainResponse>) {
  using R = CrossChainResponse;
  return json_record::enumeration<R>(
      "CrossChainResponse",
      {"Submitted", "ValidationFailed", "Duplicate", "InvalidFormat", "InternalError", "CantProcess"},
      {R::Submitted, R::ValidationFailed, R::Duplicate, R::InvalidFormat, R::InternalError,
       R::CantProcess});
}

using AccountResponse = Response<std::optional<tarvo_account_decoder_client_types::UiAccount>>;

/// Readers of parsed results (getAccountInfo, getLatestBlockhash, submitCrossChainDeposit,
/// getProgramAccounts). A key given twice is refused.
json_record::Result<AccountResponse> read_account_response_json(const json_record::Value& result);
json_record::Result<Response<RpcBlockhash>> read_blockhash_response_json(const json_record::Value& result);
json_record::Result<Response<CrossChainResponse>> read_cross_chain_response_json(
    const json_record::Value& result);
json_record::Result<OptionalContext<std::vector<RpcKeyedAccount>>> read_program_accounts_json(
    const json_record::Value& result);

/// `RpcResponseContext { slot: 5, api_version: Some("2.1.0") }`.
std::string debug_string(const RpcResponseContext& context);
/// `Response { context: RpcResponseContext { … }, value: … }` with the value's own debug text.
std::string debug_response(const RpcResponseContext& context, std::string_view value_debug);

}  // namespace tarvo_rpc_client_api
