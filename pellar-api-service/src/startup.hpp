#pragma once
// The process's start-up, run once: the runtime, the ".env" file, the logger, the
// configuration, then `serve` (port, worker count, metrics, queues, registry, background
// services) and the HTTP server until it stops.
//
// Exit statuses: 0 after the server stops normally or after the configuration help; 2 for a
// missing or invalid option; 1 for every other failure, reported on standard error as one
// line "Error: " + the failure text (and ": " + its cause where known).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "queues.hpp"

namespace boost::asio {
class io_context;
}
namespace services {
struct ServiceRegister;
}

namespace startup {

/// The HTTP worker count for `processors` available processors: half, rounded down, and at
/// least one.
std::size_t http_worker_count(std::size_t processors);

/// The number of processors this process may run on, or the operating system's error.
boost::system::result<std::size_t, std::string> available_processors();

/// The listening port taken from `api_port`: 0 to 65535 as given (0 lets the system pick);
/// anything larger is refused with a message naming `api_port` and the value.
boost::system::result<std::uint16_t, std::string> listening_port(std::uint64_t api_port);

/// Everything from the port to the running HTTP server, with `runtime` (run by its own
/// threads) for the registry and the background jobs. Returns when the server has stopped,
/// or the failure text that ended start-up or the server.
boost::system::result<void, std::string> serve(std::shared_ptr<const config::AppConfig> config,
                                               boost::asio::io_context& runtime);

/// Starts the background jobs and the two AMQP publishers they use; returns as soon as they
/// are started (it never waits for a job), or the failure text of a publisher that could not
/// be set up.
boost::asio::awaitable<boost::system::result<void, std::string>> start_background_services(
    std::shared_ptr<const config::AppConfig> config, std::shared_ptr<const services::ServiceRegister> registry,
    queues::CheckpointEventReceiver checkpoint_events, queues::IntentExecutionReceiver intent_executions,
    queues::ChatAlertReceiver chat_alerts);

/// The whole process: returns its exit status.
int run(int argc, const char* const* argv);

}  // namespace startup
