/*
 * Declares an exchange and publishes messages on an AMQP broker through the C AMQP client library,
 * turning each blocking library call into an awaitable. Every call is posted to one worker thread,
 * which owns a pool of idle connections: an operation takes a live connection from the pool or
 * opens a new one, opens a fresh channel on it and hands the connection straight back to the pool
 * while the Channel keeps a shared reference. Publishing turns on publisher confirms and reads
 * frames until the broker acks, nacks or closes. A connection's `healthy` flag decides both
 * whether it goes back to the pool and whether it is closed with a handshake.
 */
#include "common/amqp/amqp_connection.hpp"

#include <poll.h>
#include <sys/time.h>

#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace common::amqp {
namespace {

using boost::system::result;

// Negative durations clamp to zero; for example 1500 ms gives 1 s and 500000 µs.
timeval to_timeval(std::chrono::milliseconds ms) {
  if (ms.count() < 0) ms = std::chrono::milliseconds(0);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// No copy is made: the result points into `text`, which must outlive every use of it.
amqp_bytes_t bytes_of(std::string_view text) {
  amqp_bytes_t b;
  b.len = text.size();
  b.bytes = const_cast<char*>(text.data());
  return b;
}

// Copies the bytes, so the result stays valid after the library frees its buffers.
std::string text_of(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

// A field table in the client's own form, pointing into a FieldTable that outlives it.
class WireTable {
 public:
  // Booleans and 64-bit integers map to their own kinds, and any other value must hold a
  // LongString, since std::get throws otherwise. Keys and string values point into `table`.
  explicit WireTable(const FieldTable& table) {
    entries_.reserve(table.size());
    for (const auto& entry : table.entries()) {
      amqp_table_entry_t e{};
      e.key = bytes_of(entry.key);
      if (const auto* b = std::get_if<bool>(&entry.value)) {
        e.value.kind = AMQP_FIELD_KIND_BOOLEAN;
        e.value.value.boolean = *b ? 1 : 0;
      } else if (const auto* i = std::get_if<std::int64_t>(&entry.value)) {
        e.value.kind = AMQP_FIELD_KIND_I64;
        e.value.value.i64 = *i;
      } else {
        e.value.kind = AMQP_FIELD_KIND_UTF8;  // 'S', long string
        e.value.value.bytes = bytes_of(std::get<LongString>(entry.value).value);
      }
      entries_.push_back(e);
    }
  }
  // The result points into entries_, so it is valid only while this WireTable lives; an empty
  // table gives zero entries and a null pointer.
  amqp_table_t table() {
    amqp_table_t t;
    t.num_entries = static_cast<int>(entries_.size());
    t.entries = entries_.empty() ? nullptr : entries_.data();
    return t;
  }

 private:
  std::vector<amqp_table_entry_t> entries_;
};

// Owns one library connection state; destruction always frees it but sends connection.close only
// while the connection is still healthy.
struct Connection {
  amqp_connection_state_t state = nullptr;
  // False once anything went wrong on it: it is then dropped without a close handshake.
  bool healthy = true;
  // Replaced after login by the negotiated limit.
  std::uint16_t channel_max = AMQP_DEFAULT_MAX_CHANNELS;
  std::uint16_t last_channel = 0;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (state == nullptr) return;
    if (healthy) {
      amqp_connection_close(state, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(state);
  }

  // Cycles through 1 to channel_max and never returns 0, the connection's own channel: starting
  // from 0 the first call gives 1, and with channel_max 3 the call after 3 gives 1 again.
  std::uint16_t next_channel() {
    last_channel = static_cast<std::uint16_t>(last_channel >= channel_max ? 1 : last_channel + 1);
    return last_channel;
  }

  // Still usable when taken from the pool: marked healthy and nothing unsolicited waiting
  // on its socket (an idle connection that turns readable was closed by the peer or was
  // sent a connection.close).
  bool is_connected() const {
    if (!healthy || state == nullptr) return false;
    // Frames already queued or bytes already buffered mean the broker sent something unasked.
    if (amqp_frames_enqueued(state) || amqp_data_in_buffer(state)) return false;
    int fd = amqp_get_sockfd(state);
    if (fd < 0) return false;
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    // A zero timeout makes this a non-blocking check: 0 means nothing to read, while 1 (readable
    // or hung up) and -1 (error) both count as unusable.
    int n = ::poll(&p, 1, 0);
    return n == 0;
  }
};

// Describes a failed reply in the client's or the broker's words, answering a broker
// close as the protocol asks. `channel_closed` is set when the broker closed the channel.
std::string describe_reply(Connection& conn, amqp_channel_t channel, const amqp_rpc_reply_t& reply,
                           bool* channel_closed) {
  // Library failures and missing replies leave the connection state unknown, so they mark it
  // unhealthy and it is neither pooled nor closed with a handshake.
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return "no error";
    case AMQP_RESPONSE_NONE:
      conn.healthy = false;
      return "missing reply from the broker";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      conn.healthy = false;
      return amqp_error_string2(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      // Answers with close-ok on channel 0 and marks the connection unhealthy, so its destructor
      // does not send a second close.
      if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        const auto* m = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
        std::string text = "the broker closed the connection: " + std::to_string(m->reply_code) + " " +
                           text_of(m->reply_text);
        amqp_connection_close_ok_t ok{};
        amqp_send_method(conn.state, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        conn.healthy = false;
        if (channel_closed) *channel_closed = true;
        return text;
      }
      // A channel close leaves the connection usable: close-ok goes on the same channel and only a
      // failed send marks the connection unhealthy.
      if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        const auto* m = static_cast<const amqp_channel_close_t*>(reply.reply.decoded);
        std::string text = "the broker closed the channel: " + std::to_string(m->reply_code) + " " +
                           text_of(m->reply_text);
        amqp_channel_close_ok_t ok{};
        if (amqp_send_method(conn.state, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok) != AMQP_STATUS_OK) {
          conn.healthy = false;
        }
        if (channel_closed) *channel_closed = true;
        return text;
      }
      conn.healthy = false;
      return "unexpected method from the broker";
  }
  // Reached only for a reply type outside the cases above.
  conn.healthy = false;
  return "unknown reply from the broker";
}

// One channel of a pooled connection, closed normally when it goes out of scope.
class Channel {
 public:
  Channel(std::shared_ptr<Connection> conn, amqp_channel_t number) : conn_(std::move(conn)), number_(number) {}
  // The source is left closed, so only the new Channel sends channel.close.
  Channel(Channel&& other) noexcept
      : conn_(std::move(other.conn_)), number_(other.number_), open_(std::exchange(other.open_, false)) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  Channel& operator=(Channel&&) = delete;
  // Skips the close when the broker already closed the channel or the connection is unhealthy; a
  // failed close is passed to describe_reply only for its effect on `healthy`, and its text is
  // dropped.
  ~Channel() {
    if (!open_ || !conn_ || !conn_->healthy) return;
    amqp_rpc_reply_t reply = amqp_channel_close(conn_->state, number_, AMQP_REPLY_SUCCESS);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
      describe_reply(*conn_, number_, reply, nullptr);
    }
    if (conn_->healthy) amqp_maybe_release_buffers(conn_->state);
  }

  Connection& conn() { return *conn_; }
  amqp_connection_state_t state() { return conn_->state; }
  amqp_channel_t number() const { return number_; }

  // The last call's reply, as an error text when it failed.
  std::optional<std::string> check_reply() {
    amqp_rpc_reply_t reply = amqp_get_rpc_reply(conn_->state);
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) return std::nullopt;
    bool closed = false;
    std::string text = describe_reply(*conn_, number_, reply, &closed);
    // A broker close ends the channel, so the destructor must not close it again.
    if (closed) open_ = false;
    return text;
  }
  void mark_closed() { open_ = false; }

 private:
  std::shared_ptr<Connection> conn_;
  amqp_channel_t number_;
  bool open_ = true;
};

// Sets a flag only for each property that is present. Text fields point into `in` and the headers
// into the WireTable placed in `headers`, so both must outlive every use of `out`.
void fill_properties(const BasicProperties& in, amqp_basic_properties_t& out, std::optional<WireTable>& headers) {
  out = amqp_basic_properties_t{};
  out._flags = 0;
  auto set_text = [&](const std::optional<std::string>& v, amqp_bytes_t& field, amqp_flags_t flag) {
    if (v) {
      field = bytes_of(*v);
      out._flags |= flag;
    }
  };
  set_text(in.content_type, out.content_type, AMQP_BASIC_CONTENT_TYPE_FLAG);
  set_text(in.content_encoding, out.content_encoding, AMQP_BASIC_CONTENT_ENCODING_FLAG);
  if (in.headers) {
    headers.emplace(*in.headers);
    out.headers = headers->table();
    out._flags |= AMQP_BASIC_HEADERS_FLAG;
  }
  if (in.delivery_mode) {
    out.delivery_mode = *in.delivery_mode;
    out._flags |= AMQP_BASIC_DELIVERY_MODE_FLAG;
  }
  if (in.priority) {
    out.priority = *in.priority;
    out._flags |= AMQP_BASIC_PRIORITY_FLAG;
  }
  set_text(in.correlation_id, out.correlation_id, AMQP_BASIC_CORRELATION_ID_FLAG);
  set_text(in.reply_to, out.reply_to, AMQP_BASIC_REPLY_TO_FLAG);
  set_text(in.expiration, out.expiration, AMQP_BASIC_EXPIRATION_FLAG);
  set_text(in.message_id, out.message_id, AMQP_BASIC_MESSAGE_ID_FLAG);
  if (in.timestamp) {
    out.timestamp = *in.timestamp;
    out._flags |= AMQP_BASIC_TIMESTAMP_FLAG;
  }
  set_text(in.type, out.type, AMQP_BASIC_TYPE_FLAG);
  set_text(in.user_id, out.user_id, AMQP_BASIC_USER_ID_FLAG);
  set_text(in.app_id, out.app_id, AMQP_BASIC_APP_ID_FLAG);
  set_text(in.cluster_id, out.cluster_id, AMQP_BASIC_CLUSTER_ID_FLAG);
}

}  // namespace

// The single worker thread runs every library call; `idle` and the connection states are used only
// there, which keeps calls on one connection in sequence.
struct AmqpConnection::Impl {
  std::string url;
  std::string exchange;
  AmqpConnectionOptions options;
  boost::asio::thread_pool worker{1};
  // Touched only on the worker thread.
  std::vector<std::shared_ptr<Connection>> idle;
  // Atomic because connections_opened reads it from other threads.
  std::atomic<std::uint64_t> opened{0};

  Impl(std::string u, std::string e, AmqpConnectionOptions o)
      : url(std::move(u)), exchange(std::move(e)), options(std::move(o)) {}

  ~Impl() {
    // The clear is posted before join so the pooled connections close on the worker thread, and
    // join waits for it and for every task still queued; the URL is wiped afterwards.
    boost::asio::post(worker, [this] { idle.clear(); });
    worker.join();
    OPENSSL_cleanse(url.data(), url.size());
  }

  // Runs `f` on the worker thread and completes the awaiting coroutine on its own
  // executor with f's result.
  template <class R, class F>
  boost::asio::awaitable<R> run(F f) {
    // The work guard keeps the caller's executor from running out of work while `f` runs on the
    // worker. The result is posted back to that executor, so the coroutine resumes there and never
    // on the worker thread.
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
        [this](auto handler, F work) {
          auto target = boost::asio::get_associated_executor(handler);
          auto guard = boost::asio::make_work_guard(target);
          boost::asio::post(worker, [handler = std::move(handler), work = std::move(work),
                                     guard = std::move(guard)]() mutable {
            R value = work();
            auto ex = guard.get_executor();
            boost::asio::post(ex, [handler = std::move(handler), value = std::move(value),
                                   guard = std::move(guard)]() mutable { std::move(handler)(std::move(value)); });
          });
        },
        boost::asio::use_awaitable, std::move(f));
  }

  result<std::shared_ptr<Connection>, AmqpError> open_connection() {
    // amqp_parse_url cuts its buffer into pieces: give it a copy, wiped afterwards since
    // it may hold the password.
    std::string buffer = url;
    struct Wipe {
      std::string& s;
      ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
    } wipe{buffer};
    amqp_connection_info info;
    amqp_default_connection_info(&info);
    // An empty URL is rejected before parsing.
    if (buffer.empty() || amqp_parse_url(buffer.data(), &info) != AMQP_STATUS_OK) {
      return AmqpError{"the broker URL is not a valid amqp or amqps URL"};
    }
    auto conn = std::make_shared<Connection>();
    conn->state = amqp_new_connection();
    if (conn->state == nullptr) return AmqpError{"could not allocate an AMQP connection"};
    // While false, every early return below frees the state without a close handshake.
    conn->healthy = false;  // until logged in

    amqp_socket_t* socket = info.ssl ? amqp_ssl_socket_new(conn->state) : amqp_tcp_socket_new(conn->state);
    if (socket == nullptr) return AmqpError{"could not create the connection socket"};
    if (info.ssl) {
      // The broker's certificate and host name are checked, and only TLS 1.2 or newer is allowed.
      amqp_ssl_socket_set_verify_peer(socket, 1);
      amqp_ssl_socket_set_verify_hostname(socket, 1);
      amqp_ssl_socket_set_ssl_versions(socket, AMQP_TLSv1_2, AMQP_TLSvLATEST);
      auto* ctx = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(socket));
      if (ctx == nullptr || SSL_CTX_set_default_verify_paths(ctx) != 1) {
        return AmqpError{"could not load the system's trusted root certificates"};
      }
      if (options.extra_ca_file && amqp_ssl_socket_set_cacert(socket, options.extra_ca_file->c_str()) != AMQP_STATUS_OK) {
        return AmqpError{"could not load the extra trusted root certificates"};
      }
    }
    // The connect timeout bounds both the socket open and the login handshake; the RPC timeout
    // bounds each later call.
    timeval connect_tv = to_timeval(options.connect_timeout);
    timeval rpc_tv = to_timeval(options.rpc_timeout);
    amqp_set_handshake_timeout(conn->state, &connect_tv);
    amqp_set_rpc_timeout(conn->state, &rpc_tv);
    int rc = amqp_socket_open_noblock(socket, info.host, info.port, &connect_tv);
    if (rc != AMQP_STATUS_OK) {
      return AmqpError{std::string("could not connect to the broker: ") + amqp_error_string2(rc)};
    }
    amqp_rpc_reply_t reply = amqp_login(conn->state, info.vhost, AMQP_DEFAULT_MAX_CHANNELS, AMQP_DEFAULT_FRAME_SIZE,
                                        AMQP_DEFAULT_HEARTBEAT, AMQP_SASL_METHOD_PLAIN, info.user, info.password);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
      conn->healthy = true;  // let describe_reply answer a broker close
      std::string text = describe_reply(*conn, 0, reply, nullptr);
      // Back to false so that freeing the failed connection skips the close handshake.
      conn->healthy = false;
      return AmqpError{"could not log in to the broker: " + text};
    }
    conn->healthy = true;
    int max = amqp_get_channel_max(conn->state);
    // A non-positive or too large limit becomes 65535; for example 2047 stays 2047 and 0 becomes
    // 65535.
    conn->channel_max = static_cast<std::uint16_t>(max <= 0 || max > 65535 ? 65535 : max);
    opened.fetch_add(1, std::memory_order_relaxed);
    return conn;
  }

  // Takes the most recently returned connection first. Stale ones are marked unhealthy so they are
  // freed without a handshake once their last reference drops.
  result<Channel, AmqpError> get_channel() {
    std::shared_ptr<Connection> conn;
    while (!idle.empty()) {
      auto candidate = std::move(idle.back());
      idle.pop_back();
      if (candidate->is_connected()) {
        conn = std::move(candidate);
        break;
      }
      candidate->healthy = false;  // dropped without a close handshake
    }
    if (!conn) {
      auto opened_conn = open_connection();
      if (!opened_conn) return opened_conn.error();
      conn = std::move(*opened_conn);
    }
    amqp_channel_t number = conn->next_channel();
    // The open's return value is not used; its outcome is read from the RPC reply on the next
    // line.
    amqp_channel_open(conn->state, number);
    amqp_rpc_reply_t reply = amqp_get_rpc_reply(conn->state);
    std::optional<std::string> failure;
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) failure = describe_reply(*conn, number, reply, nullptr);
    // Back to the pool at once; the channel goes on using the connection.
    if (conn->healthy) idle.push_back(conn);
    // On failure the connection is not pooled if it became unhealthy, and it is freed here unless
    // a channel still holds it.
    if (failure) return AmqpError{"could not open a channel: " + *failure};
    return Channel(std::move(conn), number);
  }

  // Declares the exchange as durable, not auto-deleted and not internal, creating it when missing;
  // the channel closes at the end of the call.
  result<void, AmqpError> declare(ExchangeKind kind, const FieldTable& arguments) {
    auto channel = get_channel();
    if (!channel) return channel.error();
    WireTable table(arguments);
    amqp_exchange_declare(channel->state(), channel->number(), bytes_of(exchange), bytes_of(exchange_kind_name(kind)),
                          /*passive=*/0, /*durable=*/1, /*auto_delete=*/0, /*internal=*/0, table.table());
    if (auto failure = channel->check_reply()) return AmqpError{*failure};
    return {};
  }

  result<PublishOutcome, AmqpError> publish(std::span<const std::uint8_t> payload, const std::string& routing_key,
                                  const BasicProperties& properties) {
    auto channel = get_channel();
    if (!channel) return channel.error();
    // Each channel is new, so confirms must be turned on for every publish.
    amqp_confirm_select(channel->state(), channel->number());
    if (auto failure = channel->check_reply()) return AmqpError{"could not enable publisher confirms: " + *failure};

    amqp_basic_properties_t props;
    std::optional<WireTable> headers;
    fill_properties(properties, props, headers);
    amqp_bytes_t body;
    body.len = payload.size();
    body.bytes = const_cast<std::uint8_t*>(payload.data());
    // `mandatory` set to 1 makes the broker send an unroutable message back as basic.return rather
    // than drop it silently.
    int rc = amqp_basic_publish(channel->state(), channel->number(), bytes_of(exchange), bytes_of(routing_key),
                                /*mandatory=*/1, /*immediate=*/0, &props, body);
    if (rc != AMQP_STATUS_OK) {
      // A failed send leaves the stream in an unknown state, so the connection is not pooled
      // again.
      channel->conn().healthy = false;
      return AmqpError{std::string("could not send the message: ") + amqp_error_string2(rc)};
    }
    return await_confirmation(*channel);
  }

  // Reads the broker's answer to the one message just published on `channel`: basic.ack
  // (preceded by basic.return when the message was unroutable), basic.nack, or a close.
  result<PublishOutcome, AmqpError> await_confirmation(Channel& channel) {
    auto& conn = channel.conn();
    const auto deadline = std::chrono::steady_clock::now() + options.rpc_timeout;
    std::optional<std::string> returned;
    for (;;) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (remaining.count() <= 0) {
        // On a timeout the confirmation may still arrive later, so the connection is marked
        // unhealthy and never reused.
        conn.healthy = false;
        return AmqpError{"timed out waiting for the broker to confirm the message"};
      }
      timeval tv = to_timeval(remaining);
      amqp_frame_t frame;
      int rc = amqp_simple_wait_frame_noblock(conn.state, &frame, &tv);
      if (rc == AMQP_STATUS_TIMEOUT) {
        conn.healthy = false;
        return AmqpError{"timed out waiting for the broker to confirm the message"};
      }
      if (rc != AMQP_STATUS_OK) {
        conn.healthy = false;
        return AmqpError{std::string("lost the broker connection before the confirmation: ") +
                         amqp_error_string2(rc)};
      }
      // Content header and body frames are skipped here.
      if (frame.frame_type != AMQP_FRAME_METHOD) continue;
      // Channel 0 carries connection-level methods such as connection.close; frames for other
      // channels are ignored.
      if (frame.channel != 0 && frame.channel != channel.number()) continue;
      switch (frame.payload.method.id) {
        case AMQP_BASIC_ACK_METHOD:
          // An ack after a return still succeeds, carrying the broker's return code and text.
          return PublishOutcome{std::move(returned)};
        case AMQP_BASIC_NACK_METHOD:
          return AmqpError{"the broker refused the message (nack)"};
        case AMQP_BASIC_RETURN_METHOD: {
          const auto* m = static_cast<const amqp_basic_return_t*>(frame.payload.method.decoded);
          returned = std::to_string(m->reply_code) + " " + text_of(m->reply_text);
          amqp_message_t message;
          // Reads the returned message's remaining frames so they are taken off the stream, then
          // frees it.
          amqp_rpc_reply_t reply = amqp_read_message(conn.state, channel.number(), &message, 0);
          if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
            conn.healthy = false;
            return AmqpError{"lost the broker connection while reading a returned message (" + *returned + ")"};
          }
          amqp_destroy_message(&message);
          continue;
        }
        case AMQP_CHANNEL_CLOSE_METHOD: {
          const auto* m = static_cast<const amqp_channel_close_t*>(frame.payload.method.decoded);
          std::string text = "the broker closed the channel: " + std::to_string(m->reply_code) + " " +
                             text_of(m->reply_text);
          amqp_channel_close_ok_t ok{};
          if (amqp_send_method(conn.state, channel.number(), AMQP_CHANNEL_CLOSE_OK_METHOD, &ok) != AMQP_STATUS_OK) {
            conn.healthy = false;
          }
          // The broker closed the channel, so the Channel destructor must not close it again.
          channel.mark_closed();
          return AmqpError{text};
        }
        case AMQP_CONNECTION_CLOSE_METHOD: {
          const auto* m = static_cast<const amqp_connection_close_t*>(frame.payload.method.decoded);
          std::string text = "the broker closed the connection: " + std::to_string(m->reply_code) + " " +
                             text_of(m->reply_text);
          amqp_connection_close_ok_t ok{};
          amqp_send_method(conn.state, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
          conn.healthy = false;
          channel.mark_closed();
          return AmqpError{text};
        }
        default:
          // Any other method is skipped and the wait goes on.
          continue;
      }
    }
  }
};

// Opens nothing: the first connection is made by the first create_exchange or publish_message.
result<AmqpConnection, AmqpError> AmqpConnection::create(std::string_view broker_url, std::string exchange_name,
                                                         AmqpConnectionOptions options) {
  return AmqpConnection(std::make_unique<Impl>(std::string(broker_url), std::move(exchange_name), std::move(options)));
}

AmqpConnection::AmqpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AmqpConnection::AmqpConnection(AmqpConnection&&) noexcept = default;
AmqpConnection& AmqpConnection::operator=(AmqpConnection&&) noexcept = default;
AmqpConnection::~AmqpConnection() = default;

const std::string& AmqpConnection::exchange_name() const { return impl_->exchange; }

std::uint64_t AmqpConnection::connections_opened() const { return impl_->opened.load(std::memory_order_relaxed); }

// The tasks are named locals: g++ 12 destroys a lambda's init-captures twice when the
// lambda is created inside a co_await expression.
boost::asio::awaitable<result<void, AmqpError>> AmqpConnection::create_exchange(ExchangeKind kind,
                                                                               FieldTable arguments) {
  Impl* impl = impl_.get();
  // The task keeps only a raw pointer, so impl_ must stay alive until the awaited call completes.
  auto task = [impl, kind, arguments = std::move(arguments)] { return impl->declare(kind, arguments); };
  co_return co_await impl->run<result<void, AmqpError>>(std::move(task));
}

boost::asio::awaitable<result<PublishOutcome, AmqpError>> AmqpConnection::publish_message(
    std::span<const std::uint8_t> payload, std::optional<std::string> routing_key, BasicProperties properties) {
  Impl* impl = impl_.get();
  // Only the span is copied, not the bytes it views, so the caller's buffer must stay valid until
  // the publish completes; an absent routing key becomes the empty string.
  auto task = [impl, payload, key = routing_key.value_or(std::string()), properties = std::move(properties)] {
    return impl->publish(payload, key, properties);
  };
  co_return co_await impl->run<result<PublishOutcome, AmqpError>>(std::move(task));
}

}  // namespace common::amqp
