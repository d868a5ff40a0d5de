/*
 * Makes the gas station's two unary gRPC calls from Asio coroutines and opens the channel they
 * use. parse_endpoint turns a URL into a host:port target and a TLS flag. connect builds
 * credentials from that result and blocks until the channel is ready or gives up. GasStationClient
 * wraps the channel in a stub, and each call method passes its async stub method to the unary
 * template. That template suspends the coroutine, posts gRPC's completion back to the coroutine's
 * executor and maps the status to a CallResult.
 */
#include "repositories/sui_repository/gasstation/gas_station_client.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

namespace repositories::sui_repository::gasstation::gas_station_client {

// boost::system::result calls this hook when value() is taken from a result holding a CallError.
// It throws std::runtime_error carrying the error's text.
void throw_exception_from_error(const CallError& e, const boost::source_location&) {
  throw std::runtime_error(e.text());
}

std::string_view status_code_name(grpc::StatusCode code) noexcept {
  switch (code) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "CANCELLED";
    case grpc::StatusCode::UNKNOWN:
      return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND:
      return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED:
      return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL:
      return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE:
      return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS:
      return "DATA_LOSS";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "UNAUTHENTICATED";
    // A code outside the listed set, such as an integer cast to StatusCode, is also named UNKNOWN.
    default:
      return "UNKNOWN";
  }
}

std::string CallError::text() const {
  // For code UNAVAILABLE and message down, this gives: status: UNAVAILABLE, message: "down". The
  // message is inserted as it is, without escaping.
  return "status: " + std::string(status_code_name(code)) + ", message: \"" + message + "\"";
}

namespace {

// One unary call: context, request and reply live until gRPC reports the end.
template <class Request, class Response>
struct UnaryCall {
  grpc::ClientContext context;
  Request request;
  Response response;
};

template <class Request, class Response, class Start>
boost::asio::awaitable<CallResult<Response>> unary(std::shared_ptr<grpc::Channel> channel, Request request,
                                                   std::chrono::milliseconds timeout, Start start) {
  // Shared by the initiation, the completion callback and the coroutine. The callback's copy is
  // dropped in the posted handler before the coroutine resumes, which leaves the coroutine's copy
  // as the last one.
  auto call = std::make_shared<UnaryCall<Request, Response>>();
  call->request = std::move(request);
  // The deadline is an absolute time: now plus the timeout. With the 30 s default, the call ends
  // with DEADLINE_EXCEEDED once 30 s have passed, however long the channel took to connect.
  call->context.set_deadline(std::chrono::system_clock::now() + timeout);
  // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries
  // twice.
  auto initiation = [call, start](auto handler) {
    // The handler runs on its own executor, which is kept busy until gRPC answers.
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      // The work guard counts as outstanding work on the handler's executor, so its run loop does
      // not return while only gRPC's answer is pending.
      decltype(boost::asio::make_work_guard(boost::asio::get_associated_executor(std::declval<Handler&>()))) work;
    };
    auto executor = boost::asio::get_associated_executor(handler);
    auto pending = std::make_shared<Pending>(Pending{std::move(handler), boost::asio::make_work_guard(executor)});
    // gRPC runs this callback on a thread of its own and drops it there. The callback hands
    // the call's state on with the status, so that the context, and through it the channel,
    // is released on the caller's side: a channel whose last owner goes on gRPC's thread is
    // destroyed there, and gRPC 1.51 then aborts ("assertion failed: prior > 0").
    start(&call->context, &call->request, &call->response, [call, pending](grpc::Status s) mutable {
      auto ex = pending->work.get_executor();
      boost::asio::post(ex, [call = std::move(call), pending = std::move(pending), s = std::move(s)]() mutable {
        // The handler is moved to a local first, because resetting pending destroys the struct
        // that holds it. Guard, call state and pending are all released here, on the caller's
        // executor, before the handler resumes the coroutine.
        auto h = std::move(pending->handler);
        pending->work.reset();
        call.reset();
        pending.reset();
        std::move(h)(std::move(s));
      });
    });
  };
  // async_initiate with use_awaitable suspends the coroutine and runs initiation, which starts the
  // call. The coroutine resumes with the status that the posted handler passes on.
  const grpc::Status status =
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(grpc::Status)>(
          std::move(initiation), boost::asio::use_awaitable);
  // UNAVAILABLE can also come from the server itself. Only when the channel, polled without
  // starting a connect, is in TRANSIENT_FAILURE is the failure reported as UNKNOWN with the
  // "Service was not ready" prefix.
  if (status.error_code() == grpc::StatusCode::UNAVAILABLE &&
      channel->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    // The channel could not become ready for the call.
    co_return CallError{grpc::StatusCode::UNKNOWN, "Service was not ready: " + status.error_message()};
  }
  if (!status.ok()) co_return CallError{status.error_code(), status.error_message()};
  // Swap exchanges the result's empty response with the received one, leaving the call state's
  // response empty.
  CallResult<Response> result(boost::system::in_place_value);
  result->Swap(&call->response);
  co_return result;
}

// A file that is missing or cannot be opened yields an empty string rather than an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The system's trusted roots, as Debian keeps them.
std::string system_roots() {
  // The first path whose content is not empty wins. If neither file gives any text, the empty
  // string is returned.
  for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
    auto pem = read_file(path);
    if (!pem.empty()) return pem;
  }
  return {};
}

}  // namespace

GasStationClient::GasStationClient(std::shared_ptr<grpc::Channel> channel, std::chrono::milliseconds call_timeout)
    : channel_(std::move(channel)),
      stub_(std::make_shared<::gasstation::GasStation::Stub>(channel_)),
      call_timeout_(call_timeout) {}

boost::asio::awaitable<CallResult<SponsorResponse>> GasStationClient::sponsor_transaction(
    SponsorRequest request) const {
  auto stub = stub_;
  auto start = [stub](auto* context, auto* req, auto* resp, auto done) {
    stub->async()->SponsorTransaction(context, req, resp, std::move(done));
  };
  auto result = co_await unary<SponsorRequest, SponsorResponse>(channel_, std::move(request), call_timeout_, start);
  co_return result;
}

boost::asio::awaitable<CallResult<ReleaseResponse>> GasStationClient::release_gas_coin(ReleaseRequest request) const {
  auto stub = stub_;
  auto start = [stub](auto* context, auto* req, auto* resp, auto done) {
    stub->async()->ReleaseGasCoin(context, req, resp, std::move(done));
  };
  auto result = co_await unary<ReleaseRequest, ReleaseResponse>(channel_, std::move(request), call_timeout_, start);
  co_return result;
}

boost::system::result<Endpoint, std::string> parse_endpoint(std::string_view url) {
  const auto fail = [](std::string why) {
    return boost::system::result<Endpoint, std::string>(boost::system::in_place_error, std::move(why));
  };
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail("not a URI (" + parsed.error().message() + ")");
  const auto scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return fail("expected an http or https URL");
  if (parsed->encoded_host().empty()) return fail("the URL has no host");
  Endpoint endpoint;
  endpoint.tls = scheme == "https";
  const std::string host = parsed->host_type() == boost::urls::host_type::ipv6
                               ? "[" + std::string(parsed->host_address()) + "]"
                               : std::string(parsed->encoded_host());
  const std::string port =
      parsed->has_port() && !parsed->port().empty() ? std::string(parsed->port()) : (endpoint.tls ? "443" : "80");
  endpoint.target = host + ":" + port;
  return endpoint;
}

boost::system::result<std::shared_ptr<grpc::Channel>, std::string> connect(
    const Endpoint& endpoint,
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> interceptors,
    const ConnectOptions& options) {
  // Plain-text credentials serve http endpoints; for https they are replaced below.
  std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::InsecureChannelCredentials();
  if (endpoint.tls) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = system_roots();
    // Extra CAs are appended after the system bundle, so the roots from both sources go into the
    // one pem_root_certs text.
    if (options.extra_ca_pem) ssl.pem_root_certs += "\n" + *options.extra_ca_pem;
    credentials = grpc::SslCredentials(ssl);
  }
  grpc::ChannelArguments arguments;
  // A fresh channel of our own, so that its state tells about this endpoint alone.
  arguments.SetInt("grpc.use_local_subchannel_pool", 1);
  auto channel = grpc::experimental::CreateCustomChannelWithInterceptors(endpoint.target, credentials, arguments,
                                                                         std::move(interceptors));
  const auto deadline = std::chrono::system_clock::now() + options.connect_timeout;
  // GetState(true) asks an idle channel to start connecting. Each pass reads the state and then
  // waits for it to change, up to the one deadline fixed before the loop.
  for (;;) {
    const auto state = channel->GetState(true);
    if (state == GRPC_CHANNEL_READY) return channel;
    // TRANSIENT_FAILURE ends the wait at once, so a refused connection fails without using the
    // whole connect_timeout. The message names only the host:port target.
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      return "transport error: could not connect to " + endpoint.target;
    }
    // WaitForStateChange returns false when the deadline passes with the state unchanged. With the
    // default 10 s, this reads "... within 10000 ms".
    if (!channel->WaitForStateChange(state, deadline)) {
      return "transport error: no connection to " + endpoint.target + " within " +
             std::to_string(options.connect_timeout.count()) + " ms";
    }
  }
}

}  // namespace repositories::sui_repository::gasstation::gas_station_client
