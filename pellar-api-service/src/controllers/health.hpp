#pragma once
// GET "/health": the liveness answer, "OK".
#include <memory>

#include "http/message.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers {

/// Always 200 with the body "OK" and no content type.
boost::asio::awaitable<http_server::Response> health(std::shared_ptr<const services::ServiceRegister> registry);

}  // namespace controllers
