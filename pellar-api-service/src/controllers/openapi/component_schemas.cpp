/*
 * Builds the OpenAPI component schemas of the API's JSON records as pairs of a type name and a
 * schema, made fresh on each call with the Schema builder. Each object schema lists its properties
 * through required_property or optional_property, so the property order and the "required" list
 * both follow the order of the calls. Schema::reference names another component only by its
 * string, so it resolves only if some collect function also appends that component. The collect
 * functions append each route's components to the caller's vector in a fixed order, and nothing
 * here removes repeated entries.
 */
#include "controllers/openapi/component_schemas.hpp"

namespace controllers::openapi::schemas {

namespace {

// Pairs the name with the moved-in schema; every record function below goes through it.
NamedSchema named(const char* name, Schema schema) { return {name, std::move(schema)}; }

}  // namespace

// Property order in the calls below is the record's field order, which "required" keeps.

NamedSchema claim_intent_execution_request() {
  // One required string key, so a body that lacks requestAccountAddress does not match the schema.
  return named("ClaimIntentExecutionRequest",
               Schema::object().required_property("requestAccountAddress", Schema::string()));
}

NamedSchema claim_intent_execution_response() {
  return named("ClaimIntentExecutionResponse", Schema::object().required_property("sseTraceUrl", Schema::string()));
}

// Both keys are required strings: the transaction travels as text beside the swap request PDA.
NamedSchema swap_intent_execution_request() {
  return named("SwapIntentExecutionRequest", Schema::object()
                                                 .required_property("transaction", Schema::string())
                                                 .required_property("swapRequestPda", Schema::string()));
}

// The reply repeats swapRequestPda from the request, beside the tarvo transaction id and the trace
// URL.
NamedSchema swap_intent_execution_response() {
  return named("SwapIntentExecutionResponse", Schema::object()
                                                  .required_property("tarvoRequestTransactionId", Schema::string())
                                                  .required_property("swapRequestPda", Schema::string())
                                                  .required_property("sseTraceUrl", Schema::string()));
}

// Same shape as the swap request, with withdrawalRequestPda in place of swapRequestPda.
NamedSchema withdrawal_intent_execution_request() {
  return named("WithdrawalIntentExecutionRequest", Schema::object()
                                                       .required_property("transaction", Schema::string())
                                                       .required_property("withdrawalRequestPda", Schema::string()));
}

NamedSchema withdrawal_intent_execution_response() {
  return named("WithdrawalIntentExecutionResponse",
               Schema::object()
                   .required_property("tarvoRequestTransactionId", Schema::string())
                   .required_property("withdrawalRequestPda", Schema::string())
                   .required_property("sseTraceUrl", Schema::string()));
}

NamedSchema sweep_deposit_request() {
  // The record's one key is snake_case on the wire.
  return named("SweepDepositRequest", Schema::object().required_property("deposit_request_pda", Schema::string()));
}

// chainId is an unsigned integer, so a negative or fractional value does not match, while
// transactionId stays a string.
NamedSchema verify_tarvo_deposit_tx_request() {
  return named("VerifyTarvoDepositTxRequest", Schema::object()
                                                  .required_property("transactionId", Schema::string())
                                                  .required_property("chainId", Schema::unsigned_integer()));
}

NamedSchema request_swap_body() {
  // tarvoAccountAddress is the one property here that is both optional and nullable, so a body may
  // omit it or send null; side is a reference to SwapSideDirection, and slippageBps is the only
  // signed integer in these schemas.
  return named("RequestSwapBody", Schema::object()
                                      .optional_property("tarvoAccountAddress", Schema::nullable_string())
                                      .required_property("side", Schema::reference("SwapSideDirection"))
                                      .required_property("targetTokenAddress", Schema::string())
                                      .required_property("chainId", Schema::unsigned_integer())
                                      .required_property("amountIn", Schema::string())
                                      .required_property("slippageBps", Schema::signed_integer()));
}

// A string enum, so side accepts only "buy" or "sell".
NamedSchema swap_side_direction() { return named("SwapSideDirection", Schema::string_enum({"buy", "sell"})); }

NamedSchema request_swap_response_body() {
  // The writer always carries "transaction" and "swapRequestPda" (null when absent); the
  // document still leaves them out of "required".
  return named("RequestSwapResponseBody", Schema::object()
                                              .optional_property("transaction", Schema::nullable_string())
                                              .required_property("amountOut", Schema::string())
                                              .required_property("amountOutAfterFees", Schema::string())
                                              .optional_property("swapRequestPda", Schema::nullable_string())
                                              .required_property("inputFeeAmount", Schema::string()));
}

// Every key is required, and amount is a string, like amountIn in the swap body.
NamedSchema request_withdrawal_body() {
  return named("RequestWithdrawalBody", Schema::object()
                                            .required_property("tarvoAccountAddress", Schema::string())
                                            .required_property("destinationAddress", Schema::string())
                                            .required_property("mintOriginAddress", Schema::string())
                                            .required_property("amount", Schema::string())
                                            .required_property("chainId", Schema::unsigned_integer()));
}

NamedSchema request_withdrawal_response() {
  return named("RequestWithdrawalResponse", Schema::object()
                                                .required_property("transaction", Schema::string())
                                                .required_property("withdrawalRequestPda", Schema::string()));
}

// Each of evm, svm and sui refers to the same DepositAddressWithStatus component.
NamedSchema multichain_deposit_addresses_with_status_response() {
  return named("MultichainDepositAddressesWithStatusResponse",
               Schema::object()
                   .required_property("evm", Schema::reference("DepositAddressWithStatus"))
                   .required_property("svm", Schema::reference("DepositAddressWithStatus"))
                   .required_property("sui", Schema::reference("DepositAddressWithStatus")));
}

// statuses is an array whose items each refer to ChainStatus, so any number of chains fits one
// schema.
NamedSchema deposit_address_with_status() {
  return named("DepositAddressWithStatus",
               Schema::object()
                   .required_property("address", Schema::string())
                   .required_property("statuses", Schema::array_of(Schema::reference("ChainStatus"))));
}

// status nests StatusInfo by reference, which puts it three levels below the multichain reply.
NamedSchema chain_status() {
  return named("ChainStatus", Schema::object()
                                  .required_property("chainId", Schema::unsigned_integer())
                                  .required_property("chainName", Schema::string())
                                  .required_property("status", Schema::reference("StatusInfo")));
}

// The four dashes stand in one column; the continuation lines line up under the text.
const char* const kStatusInfoDescription =
    "Per-chain status info.\n"
    "\n"
    "Code mapping:\n"
    "\n"
    "- `0` / `healthy`  — Chain is operating normally. Deposits and withdrawals\n"
    "                      can be processed.\n"
    "- `1` / `degraded` — Chain operations may experience delays or partial\n"
    "                      availability.\n"
    "- `2` / `down`     — Chain is effectively unable to process operations.\n"
    "- `3` / `unknown`  — Status could not be determined.";

// The description carries the table that maps codes to names, while code and name are both
// required properties.
NamedSchema status_info() {
  return named("StatusInfo", Schema::object()
                                 .description(kStatusInfoDescription)
                                 .required_property("code", Schema::unsigned_integer())
                                 .required_property("name", Schema::string()));
}

// Request before reply; the swap and withdraw collectors below keep the same order.
void collect_claim(std::vector<NamedSchema>& out) {
  out.push_back(claim_intent_execution_request());
  out.push_back(claim_intent_execution_response());
}

void collect_swap(std::vector<NamedSchema>& out) {
  out.push_back(swap_intent_execution_request());
  out.push_back(swap_intent_execution_response());
}

void collect_withdraw(std::vector<NamedSchema>& out) {
  out.push_back(withdrawal_intent_execution_request());
  out.push_back(withdrawal_intent_execution_response());
}

// This route documents only its request body, so a single component is appended.
void collect_sweep_deposit(std::vector<NamedSchema>& out) { out.push_back(sweep_deposit_request()); }

void collect_verify_deposit(std::vector<NamedSchema>& out) { out.push_back(verify_tarvo_deposit_tx_request()); }

// SwapSideDirection comes right after RequestSwapBody, the component that refers to it, and before
// the reply.
void collect_quote(std::vector<NamedSchema>& out) {
  out.push_back(request_swap_body());
  out.push_back(swap_side_direction());
  out.push_back(request_swap_response_body());
}

void collect_request_withdrawal(std::vector<NamedSchema>& out) {
  out.push_back(request_withdrawal_body());
  out.push_back(request_withdrawal_response());
}

void collect_deposit_addresses(std::vector<NamedSchema>& out) {
  out.push_back(multichain_deposit_addresses_with_status_response());
  // One entry per property that refers to a component (evm, svm, sui), then the
  // components below each of them.
  constexpr int kAddressProperties = 3;
  // DepositAddressWithStatus is appended three times, once for each address property, and no
  // duplicate is removed here.
  for (int i = 0; i < kAddressProperties; ++i) out.push_back(deposit_address_with_status());
  // ChainStatus and StatusInfo then alternate three times, so out grows by 1 + 3 + 6 = 10 entries
  // in all.
  for (int i = 0; i < kAddressProperties; ++i) {
    out.push_back(chain_status());
    out.push_back(status_info());
  }
}

}  // namespace controllers::openapi::schemas
