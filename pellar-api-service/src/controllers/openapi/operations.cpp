/*
 * Defines the constant documentation rows of the API's ten routes and a table listing each row
 * with its HTTP method. Each row points into static arrays of query parameters and responses
 * through spans and string_views. These arrays live for the whole program, so the views never
 * dangle. Request bodies and response bodies are given by component name, which json_content turns
 * into a $ref. Each collect_schemas function supplies the matching component definitions when
 * Document::add processes the row.
 */
#include "controllers/openapi/operations.hpp"

#include "controllers/openapi/component_schemas.hpp"

namespace controllers::openapi::operations {

namespace {

// The 200 body component shared by both deposit-address GET routes.
constexpr std::string_view kDepositReply = "MultichainDepositAddressesWithStatusResponse";

// An empty third field means no "content" in the written response.
constexpr ResponseDoc kHealthResponses[] = {
    {"200", "Service is healthy", ""},
};

// The schema is given as a function, which OperationDoc::build calls once per operation to make
// the inline schema.
constexpr QueryParameterDoc kUserDepositAddressesQuery[] = {
    {"tarvoAccountAddress", &Schema::string},
};
constexpr ResponseDoc kUserDepositAddressesResponses[] = {
    {"200", "Successfully retrieved or initialised user deposit addresses with liquidity status", kDepositReply},
    {"400", "Invalid input params", ""},
    {"500", "Failed to retrieve or initialise user deposit addresses", ""},
};

// chainId is documented as an int32 integer with minimum 0, and destinationAddress as a plain
// string.
constexpr QueryParameterDoc kMultichainQuery[] = {
    {"chainId", &Schema::unsigned_integer},
    {"destinationAddress", &Schema::string},
};
constexpr ResponseDoc kMultichainResponses[] = {
    {"200", "Successfully retrieved or initialised multichain receiver deposit address with liquidity status",
     kDepositReply},
    {"400", "Invalid input params", ""},
    {"500", "Failed to retrieve or initialise multichain receiver deposit address", ""},
};

// The route can also answer 500; the document lists only these.
constexpr ResponseDoc kVerifyDepositResponses[] = {
    {"200", "Successfully acknowledged the deposit transaction", ""},
    {"400",
     "Fail to verify deposit requests in the transaction due to many reasons such as invalid transaction hash / "
     "does not fulfill minimum deposit amount",
     ""},
};

constexpr ResponseDoc kRequestWithdrawalResponses[] = {
    {"200", "Transaction payload to be partially signed and the withdrawal request pda", "RequestWithdrawalResponse"},
    {"400", "", ""},
};

// The 200 body of the quote route names the component the route writes.
constexpr ResponseDoc kQuoteResponses[] = {
    {"200", "Transaction payload to be partially signed and the swap request pda", "RequestSwapResponseBody"},
    {"400", "Fail to get quote due to many reasons such as invalid route or unsupported chains", ""},
};

constexpr ResponseDoc kClaimResponses[] = {
    {"200", "Successfully claim from request account upon failure", "ClaimIntentExecutionResponse"},
    {"400", "Fail to execute claim process", ""},
};

constexpr ResponseDoc kSwapResponses[] = {
    {"200",
     "Successfully created the swap request on Tarvo and send the task to the background to swap on their "
     "respective chain. The actual swap has not happen yet",
     "SwapIntentExecutionResponse"},
    {"400", "Fail to execute swap due to many reasons such as slippage, invalid route or unsupported chains", ""},
};

constexpr ResponseDoc kWithdrawResponses[] = {
    {"200",
     "Successfully created the withdraw request on Tarvo and send the task to the background to let the executor "
     "withdraw on their respective chain. The actual withdraw has not happen yet",
     "WithdrawalIntentExecutionResponse"},
    {"400", "Fail to execute withdrawal", ""},
};

constexpr ResponseDoc kSweepDepositResponses[] = {
    {"200", "Successfully validated sweep request and sent for execution", ""},
    {"400", "Invalid request body parameters", ""},
};

}  // namespace

// No summary, query, request body or collector is given, so the operation has only an id and a
// bodiless 200 response, and it adds no components.
const GetOperation health{{
    .path = "/health",
    .operation_id = "health",
    .responses = kHealthResponses,
}};

// Shares its collector with the multichain route, so the deposit-address components are inserted
// twice and the second insert replaces the first.
const GetOperation get_or_initialise_user_deposit_addresses{{
    .path = "/deposit-addresses",
    .operation_id = "get_or_initialise_user_deposit_addresses",
    .summary = "Get request to retrieve the user's existing deposit addresses or initialise a new one",
    .query = kUserDepositAddressesQuery,
    .responses = kUserDepositAddressesResponses,
    .collect_schemas = &schemas::collect_deposit_addresses,
}};

// A separate path with its own two query parameters; its 200 body is the same component as the
// user deposit-address route's.
const GetOperation get_multichain_receiver_deposit_addresses{{
    .path = "/multichain-receiver-deposit-addresses",
    .operation_id = "get_multichain_receiver_deposit_addresses",
    .summary = "Get request to retrieve or initialise a multichain receiver deposit address",
    .query = kMultichainQuery,
    .responses = kMultichainResponses,
    .collect_schemas = &schemas::collect_deposit_addresses,
}};

// The request body text names a component, and build turns it into a $ref under
// "application/json".
const PostOperation create_tarvo_deposit{{
    .path = "/verify-deposit",
    .operation_id = "create_tarvo_deposit",
    .summary = "Post request to create mint_requests for TARVO users",
    .request_body = "VerifyTarvoDepositTxRequest",
    .responses = kVerifyDepositResponses,
    .collect_schemas = &schemas::collect_verify_deposit,
}};

const PostOperation post_request_withdrawal{{
    .path = "/request-withdrawal",
    .operation_id = "post_request_withdrawal",
    .summary = "Post request to request for withdrawal from TARVO to the respective chain",
    .request_body = "RequestWithdrawalBody",
    .responses = kRequestWithdrawalResponses,
    .collect_schemas = &schemas::collect_request_withdrawal,
}};

// Registered as a POST, as the table in all() lists it.
const PostOperation get_quote{{
    .path = "/quote",
    .operation_id = "get_quote",
    .summary = "Post request to get quote from the respective chain",
    .request_body = "RequestSwapBody",
    .responses = kQuoteResponses,
    .collect_schemas = &schemas::collect_quote,
}};

// A claim row whose request and response components are supplied by collect_claim.
const PostOperation execute_claim{{
    .path = "/claim",
    .operation_id = "execute_claim",
    .summary = "Post request to claim back the funds held by a swap or withdrawal request account after its "
               "execution failed",
    .request_body = "ClaimIntentExecutionRequest",
    .responses = kClaimResponses,
    .collect_schemas = &schemas::collect_claim,
}};

const PostOperation execute_swap{{
    .path = "/swap",
    .operation_id = "execute_swap",
    .summary = "Post request to execute the swap on the respective chain and create a swap request transaction on tarvo",
    .request_body = "SwapIntentExecutionRequest",
    .responses = kSwapResponses,
    .collect_schemas = &schemas::collect_swap,
}};

const PostOperation execute_withdrawal{{
    .path = "/withdraw",
    .operation_id = "execute_withdrawal",
    .summary = "Post request to execute the withdrawal on the respective chain and create a withdraw request "
               "transaction on tarvo",
    .request_body = "WithdrawalIntentExecutionRequest",
    .responses = kWithdrawResponses,
    .collect_schemas = &schemas::collect_withdraw,
}};

// Without a summary, the built operation omits the "summary" key.
const PostOperation sweep_deposit_from_deposit_address{{
    .path = "/sweep-deposit",
    .operation_id = "sweep_deposit_from_deposit_address",
    .request_body = "SweepDepositRequest",
    .responses = kSweepDepositResponses,
    .collect_schemas = &schemas::collect_sweep_deposit,
}};

// The function-local static is built on the first call and holds only the addresses of the
// namespace-scope rows.
const std::array<Row, 10>& all() {
  static const std::array<Row, 10> rows{{
      {"get", &health.doc},
      {"get", &get_or_initialise_user_deposit_addresses.doc},
      {"get", &get_multichain_receiver_deposit_addresses.doc},
      {"post", &create_tarvo_deposit.doc},
      {"post", &post_request_withdrawal.doc},
      {"post", &get_quote.doc},
      {"post", &execute_claim.doc},
      {"post", &execute_swap.doc},
      {"post", &execute_withdrawal.doc},
      {"post", &sweep_deposit_from_deposit_address.doc},
  }};
  // The array size is part of the declared return type. Adding a route means changing the count in
  // both files, because missing initializers would leave null doc pointers.
  return rows;
}

}  // namespace controllers::openapi::operations
