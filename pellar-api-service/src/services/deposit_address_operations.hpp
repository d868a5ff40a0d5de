#pragma once
// The deposit-address operations over the gateways they use: a user's deposit addresses,
// found or bound to a Sui sweep account; a multichain receiver account, initialised and
// recorded; and a receiver's deposit addresses with the chain statuses.
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "repositories/postgres_repository.hpp"
#include "repositories/quillan_client_repository.hpp"
#include "repositories/sui_repository/sui_repository.hpp"
#include "repositories/tarvo_repository.hpp"
#include "services/deposit_addresses.hpp"

namespace services::deposit_addresses {

/// What the operations read and write through; borrowed, never owned.
struct DepositAddressGateways {
  const repositories::tarvo_repository::TarvoRepository& tarvo;
  const repositories::sui_repository::SuiRepository& sui;
  const repositories::postgres_repository::PostgresRepository& postgres;
  const repositories::quillan_client_repository::QuillanClientRepository& quillan;
  ChainStatusOptions statuses;
};

/// The user's three deposit addresses. An absent account, or one without a usable sweep
/// account, is bound to the user's sweep account (found in the bank's table, else created)
/// with a keeper transaction and read again. Any other failed read fails, as does an
/// all-zero address.
boost::asio::awaitable<Result<UserDepositAddressesResponse>> get_or_initialise_user_deposit_addresses(
    const DepositAddressGateways& gateways, std::string user);

/// Makes sure the receiver account exists (a keeper transaction when the node has no such
/// account) and records it; any other failed read fails before anything is sent.
boost::asio::awaitable<Result<void>> initialise_multichain_receiver_pda(const DepositAddressGateways& gateways,
                                                                        std::string destination, std::uint32_t chain_id,
                                                                        Pubkey receiver);

/// The receiver's deposit addresses with the statuses (configuration and liquidity), the
/// destination in place of its own chain family's address.
boost::asio::awaitable<Result<MultichainDepositAddressesWithStatusResponse>>
get_multichain_deposit_addresses_with_status(const DepositAddressGateways& gateways, std::string receiver,
                                             std::string destination, std::uint32_t chain_id);

}  // namespace services::deposit_addresses
