/*
 * Answers liveness with 200 and body "OK", without using the service register.
 */
#include "controllers/health.hpp"

namespace controllers {

boost::asio::awaitable<http_server::Response> health(std::shared_ptr<const services::ServiceRegister>) {
  http_server::Response response = http_server::Response::empty(200);
  response.body = "OK";
  co_return response;
}

}  // namespace controllers
