#include "services/tarvo_service.hpp"

namespace services::tarvo_service {

boost::asio::awaitable<Result<RequestTransaction>> TarvoService::create_swap_request_transaction(
    SwapRequestInputs) const {
  co_return std::string("Swap request transactions are not built yet");
}

}  // namespace services::tarvo_service
