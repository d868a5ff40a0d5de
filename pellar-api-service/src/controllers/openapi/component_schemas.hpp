#pragma once
// The component schemas of the API's request and reply records, by their JSON keys: one
// function per record, returning the record's type name and schema, and one collecting
// function per route, appending the components the route reads and writes (a component
// that refers to others is followed by them).
#include <vector>

#include "controllers/openapi/document.hpp"

namespace controllers::openapi::schemas {

NamedSchema claim_intent_execution_request();
NamedSchema claim_intent_execution_response();
NamedSchema swap_intent_execution_request();
NamedSchema swap_intent_execution_response();
NamedSchema withdrawal_intent_execution_request();
NamedSchema withdrawal_intent_execution_response();
NamedSchema sweep_deposit_request();
NamedSchema verify_tarvo_deposit_tx_request();
NamedSchema request_swap_body();
NamedSchema swap_side_direction();
NamedSchema request_swap_response_body();
NamedSchema request_withdrawal_body();
NamedSchema request_withdrawal_response();

// The deposit-address reply and the schemas below it.
NamedSchema multichain_deposit_addresses_with_status_response();
NamedSchema deposit_address_with_status();
NamedSchema chain_status();
NamedSchema status_info();

/// The description of `StatusInfo`: the chain status codes and their names.
extern const char* const kStatusInfoDescription;

// What each route contributes, in the order it appends them.
void collect_claim(std::vector<NamedSchema>& out);
void collect_swap(std::vector<NamedSchema>& out);
void collect_withdraw(std::vector<NamedSchema>& out);
void collect_sweep_deposit(std::vector<NamedSchema>& out);
void collect_verify_deposit(std::vector<NamedSchema>& out);
void collect_quote(std::vector<NamedSchema>& out);
void collect_request_withdrawal(std::vector<NamedSchema>& out);
/// `MultichainDepositAddressesWithStatusResponse`, then `DepositAddressWithStatus` once per
/// address property, then `ChainStatus` and `StatusInfo` once per address property.
void collect_deposit_addresses(std::vector<NamedSchema>& out);

}  // namespace controllers::openapi::schemas
