#pragma once
// The documented operations of the API's ten routes, one row per route, named after the
// route's handler. Registering a route passes its row to the route table:
//
//   table.get(operations::health, &controllers::health);
//   table.post_json<RequestSwapBody>(operations::get_quote, &controllers::get_quote);
#include <array>
#include <string_view>

#include "controllers/openapi/document.hpp"

namespace controllers::openapi::operations {

extern const GetOperation health;
extern const GetOperation get_or_initialise_user_deposit_addresses;
extern const GetOperation get_multichain_receiver_deposit_addresses;
extern const PostOperation create_tarvo_deposit;
extern const PostOperation post_request_withdrawal;
extern const PostOperation get_quote;
extern const PostOperation execute_claim;
extern const PostOperation execute_swap;
extern const PostOperation execute_withdrawal;
extern const PostOperation sweep_deposit_from_deposit_address;

struct Row {
  std::string_view method;  ///< "get" or "post"
  const OperationDoc* doc;
};

/// The ten rows in the order the route table registers them.
const std::array<Row, 10>& all();

}  // namespace controllers::openapi::operations
