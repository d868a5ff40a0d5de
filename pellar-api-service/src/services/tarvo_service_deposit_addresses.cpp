/*
 * Forwards each deposit-address operation of the service to the free functions of
 * deposit_addresses. It passes them the service's gateways and the chain status options read from
 * its configuration, and hands back their results unchanged.
 */
#include <utility>

#include "services/deposit_address_operations.hpp"
#include "services/tarvo_service.hpp"

namespace services::tarvo_service {
namespace {

// Rebuilt on every call from the service's current members. It dereferences the Sui repository and
// configuration handles, so neither may be null.
deposit_addresses::DepositAddressGateways gateways_of(const TarvoService& service) {
  return {service.tarvo_repository, *service.sui_repository, service.postgres_repository, service.quillan_client,
          deposit_addresses::ChainStatusOptions::from(*service.config)};
}

}  // namespace

boost::asio::awaitable<Result<models::deposit_addresses::UserDepositAddressesResponse>>
TarvoService::get_or_initialise_user_deposit_addresses(std::string user) const {
  // The user string is moved into the operation, which does any binding to a Sui sweep account.
  co_return co_await deposit_addresses::get_or_initialise_user_deposit_addresses(gateways_of(*this), std::move(user));
}

models::deposit_addresses::MultichainDepositAddressesWithStatusResponse TarvoService::build_status_response(
    models::deposit_addresses::UserDepositAddressesResponse addresses,
    const repositories::quillan_client_repository::ChainStatuses& liquidity) const {
  // Needs no gateway, only the status options from the configuration, and is the one forwarder
  // here that is not a coroutine.
  return deposit_addresses::build_status_response(std::move(addresses), liquidity,
                                                  deposit_addresses::ChainStatusOptions::from(*config));
}

boost::asio::awaitable<Result<void>> TarvoService::initialise_multichain_receiver_pda(std::string destination,
                                                                                      std::uint32_t chain_id,
                                                                                      tarvo_pubkey::Pubkey receiver) const {
  co_return co_await deposit_addresses::initialise_multichain_receiver_pda(gateways_of(*this), std::move(destination),
                                                                           chain_id, receiver);
}

boost::asio::awaitable<Result<models::deposit_addresses::MultichainDepositAddressesWithStatusResponse>>
TarvoService::get_multichain_deposit_addresses_with_status(std::string receiver, std::string destination,
                                                           std::uint32_t chain_id) const {
  // Both strings are moved into the operation, which builds the reply with statuses from the same
  // gateways.
  co_return co_await deposit_addresses::get_multichain_deposit_addresses_with_status(
      gateways_of(*this), std::move(receiver), std::move(destination), chain_id);
}

}  // namespace services::tarvo_service
