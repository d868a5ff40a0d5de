#pragma once
// GET "/deposit-addresses" and GET "/multichain-receiver-deposit-addresses": a user's, or a
// multichain receiver's, deposit addresses on every served chain with each chain's status.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"
#include "models/deposit_addresses/request.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers {

/// 200 with the addresses and the configured statuses; 400 for a key that does not parse,
/// 500 when the addresses cannot be found or bound.
boost::asio::awaitable<http_server::Response> get_or_initialise_user_deposit_addresses(
    models::deposit_addresses::GetUserDepositAddressesRequest query,
    std::shared_ptr<const services::ServiceRegister> registry);

/// 200 with the receiver's addresses (the destination in place of its own chain family's)
/// and the statuses with liquidity; 400 for a refused query, 500 when the receiver cannot be
/// initialised or recorded, or its addresses cannot be found or bound.
boost::asio::awaitable<http_server::Response> get_multichain_receiver_deposit_addresses(
    models::deposit_addresses::GetMultichainDepositAddressesRequest query,
    std::shared_ptr<const services::ServiceRegister> registry);

}  // namespace controllers
