#pragma once
// POST "/request-withdrawal": the first call of a withdrawal. Prices the fee, builds the
// unsigned withdrawal request transaction paid by the keeper, keeps it for 30 seconds under
// its withdrawal request account and returns both for the user to sign.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"
#include "models/withdrawal/request.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers::post_request_withdrawal {

boost::asio::awaitable<http_server::Response> post_request_withdrawal(
    models::withdrawal::RequestWithdrawalBody body, std::shared_ptr<const services::ServiceRegister> registry);

}  // namespace controllers::post_request_withdrawal
