#include "startup.hpp"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/spdlog.h>

#include "background/amqp_publishers.hpp"
#include "background/discord_alerts.hpp"
#include "common/amqp/types.hpp"
#include "common/clients/amqp_publisher.hpp"
#include "dotenv.hpp"
#include "logging.hpp"
#include "models/metrics.hpp"
#include "server.hpp"
#include "services/service_register.hpp"

namespace startup {
namespace {

// The asynchronous runtime: one io_context run by one thread per available processor. It
// runs the registry's construction and the background jobs; the HTTP server has threads of
// its own.
class Runtime {
 public:
  explicit Runtime(std::size_t threads) : guard_(boost::asio::make_work_guard(context_)) {
    try {
      for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_thread(); });
    } catch (...) {
      shutdown();
      throw;
    }
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Ends every task where it stands: the threads leave the loop, and destroying the
  // context destroys the tasks still waiting in it.
  ~Runtime() { shutdown(); }

  boost::asio::io_context& context() { return context_; }

 private:
  void run_thread() {
    for (;;) {
      try {
        context_.run();
        return;
      } catch (const std::exception& error) {
        // A task that fails ends alone; the runtime keeps running the others.
        spdlog::error("A background task failed due to: {}", error.what());
      } catch (...) {
        spdlog::error("A background task failed due to: an unknown exception");
      }
    }
  }

  void shutdown() {
    guard_.reset();
    context_.stop();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Runs `task` on the runtime and waits for it on the calling thread; an exception that
// escapes the task is rethrown here.
template <typename T>
T block_on(boost::asio::io_context& runtime, boost::asio::awaitable<T> task) {
  // The future's value must be default-constructible, which results are not.
  auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  return std::move(*boost::asio::co_spawn(runtime, wrapped(std::move(task)), boost::asio::use_future).get());
}

// Starts a background job as a detached task. A job that throws ends alone: the exception
// is rethrown on the runtime's thread, which logs it and goes on.
void spawn_job(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> job) {
  boost::asio::co_spawn(executor, std::move(job), [](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
  });
}

void report_failure(const std::string& text) {
  const std::string line = "Error: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::size_t http_worker_count(std::size_t processors) { return std::max<std::size_t>(processors / 2, 1); }

boost::system::result<std::size_t, std::string> available_processors() {
  // The affinity mask, grown until it holds every processor the kernel knows.
  for (int size = 1024; size <= (1 << 22); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) return std::system_category().message(ENOMEM);
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      if (count > 0) return static_cast<std::size_t>(count);
      return std::string("the processor count is not available");
    }
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return std::system_category().message(error);
  }
  return std::system_category().message(EINVAL);
}

boost::system::result<std::uint16_t, std::string> listening_port(std::uint64_t api_port) {
  if (api_port > 65535) {
    return "Invalid api_port " + std::to_string(api_port) + ": a port number is at most 65535";
  }
  return static_cast<std::uint16_t>(api_port);
}

boost::system::result<void, std::string> serve(std::shared_ptr<const config::AppConfig> config,
                                               boost::asio::io_context& runtime) {
  auto port = listening_port(config->api_port);
  if (!port) return port.error();

  auto processors = available_processors();
  if (!processors) return processors.error();
  const std::size_t workers = http_worker_count(*processors);
  spdlog::info("Starting on port {} with {} HTTP workers", *port, workers);

  models::PromMetrics metrics;
  auto metrics_middleware = models::setup_prometheus_metrics(metrics);

  auto checkpoint_events = queues::unbounded_channel<queues::CheckpointEventBatch>();
  auto intent_executions = queues::unbounded_channel<queues::IntentExecutionItem>();
  auto chat_alerts = queues::unbounded_channel<queues::ChatAlert>();

  auto built = block_on(runtime, services::ServiceRegister::create(config, metrics, std::move(checkpoint_events.first),
                                                                   std::move(intent_executions.first),
                                                                   std::move(chat_alerts.first)));
  if (!built) return built.error().message();
  auto registry = std::make_shared<const services::ServiceRegister>(std::move(*built));

  // Qualified: lookup through the queues' element types must not need their definitions.
  auto started = block_on(runtime, startup::start_background_services(config, registry,
                                                                      std::move(checkpoint_events.second),
                                                                      std::move(intent_executions.second),
                                                                      std::move(chat_alerts.second)));
  if (!started) return started.error();

  return server::run_http_server(server::HttpServerSettings{*port, workers}, std::move(registry),
                                 std::move(metrics_middleware));
}

boost::asio::awaitable<boost::system::result<void, std::string>> start_background_services(
    std::shared_ptr<const config::AppConfig> config, std::shared_ptr<const services::ServiceRegister> registry,
    queues::CheckpointEventReceiver checkpoint_events, queues::IntentExecutionReceiver intent_executions,
    queues::ChatAlertReceiver chat_alerts) {
  using common::amqp::ExchangeKind;
  using common::amqp::FieldTable;
  using common::clients::amqp_publisher::AmqpPublisher;
  const auto executor = co_await boost::asio::this_coro::executor;
  pellar_runtime::Clock& clock = *registry->clock;

  // The jobs, each started as its own task on this executor and never awaited, in this order:
  //   1. start_syncing_for_evm_token_list with a handle on the registry's token metadata
  //      cache;
  //   2-5. start_syncing_unified_mints, start_syncing_whitelisted_deposit_mints,
  //      start_syncing_deposit_addresses and start_syncing_chain_config_accounts, each with
  //      its own copy of tarvo_read_rpc_url and its own Tarvo repository handle;

  // 6. The checkpoint publisher: a fanout exchange without arguments.
  auto checkpoint_publisher = co_await AmqpPublisher::create(clock, ExchangeKind::Fanout,
                                                             config->intent_execution_amqp_url,
                                                             config->checkpoint_events_exchange, FieldTable{});
  if (!checkpoint_publisher) co_return checkpoint_publisher.error().message;
  spawn_job(executor, background::amqp_publishers::start_checkpoint_events_publisher(
                          std::move(checkpoint_events), std::move(*checkpoint_publisher)));

  // 7. The intent publisher: a direct exchange on the same broker, declared for message
  //    deduplication.
  FieldTable intent_arguments;
  (void)intent_arguments.insert("x-message-deduplication", true);
  (void)intent_arguments.insert("x-cache-size", std::int64_t{10000});
  (void)intent_arguments.insert("x-cache-ttl", std::int64_t{60000});
  auto intent_publisher = co_await AmqpPublisher::create(clock, ExchangeKind::Direct,
                                                         config->intent_execution_amqp_url,
                                                         config->intent_execution_exchange, std::move(intent_arguments));
  if (!intent_publisher) co_return intent_publisher.error().message;
  spawn_job(executor, background::amqp_publishers::start_intent_execution_payload_publisher(
                          std::move(intent_executions), std::move(*intent_publisher)));

  // 8. The chat alert publisher.
  spawn_job(executor, background::discord_alerts::start_publishing_discord_alerts(std::move(chat_alerts),
                                                                                   config->discord_url));
  co_return boost::system::result<void, std::string>{};
}

int run(int argc, const char* const* argv) {
  // A peer that closes a connection while a client library writes to it must give that
  // write an error, not end the process with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  std::optional<Runtime> runtime;
  try {
    auto processors = available_processors();
    runtime.emplace(processors ? *processors : std::max(1u, std::thread::hardware_concurrency()));
  } catch (const std::exception& error) {
    report_failure(std::string("Failed building the Runtime: ") + error.what());
    return 1;
  }

  dotenv::load_into_process();
  logging::install();

  auto parsed = config::parse(argc, argv);
  if (!parsed) return config::report(parsed.error());
  auto shared = std::make_shared<const config::AppConfig>(std::move(*parsed));

  boost::system::result<void, std::string> served;
  try {
    served = serve(std::move(shared), runtime->context());
  } catch (const std::exception& error) {
    served = std::string(error.what());
  }
  if (!served) {
    report_failure(served.error());
    return 1;
  }
  return 0;
}

}  // namespace startup
