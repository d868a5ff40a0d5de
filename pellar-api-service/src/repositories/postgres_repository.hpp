#pragma once
// The service's gateway to its PostgreSQL database: it records which multichain receiver
// account stands for which destination address on which external chain, as rows of the
// receiver table (which the service never creates, reads, updates or deletes).
//
// Built once at start-up and shared by every HTTP worker; it opens no connection until the
// first insert. Its pool holds at most 16 TLS connections, each verifying the server's
// certificate and host name. No text it makes holds the database URL or its password.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "repositories/postgres_pool.hpp"

namespace repositories::postgres_repository {

inline constexpr std::size_t kMaxConnections = 16;

/// The insert; the table name is checked at start-up and quoted, the values go only as $n.
inline constexpr std::string_view kInsertReceiver =
    "INSERT INTO {} (pda_address, destination_address, chain_id) VALUES ($1, $2, $3) "
    "ON CONFLICT (pda_address) DO NOTHING";

/// Time bounds of the database work of one insert.
struct Limits {
  /// Opening a connection (TCP, TLS and authentication).
  std::chrono::milliseconds connect_timeout{10'000};
  /// Running the insert once a connection is held; a connection that runs out of it is
  /// closed (the insert may be repeated safely).
  std::chrono::milliseconds statement_timeout{10'000};
};

/// The table name as the statement carries it: `name` or `schema.name`, each part of
/// lower-case ASCII letters, digits and underscores, not starting with a digit, at most 63
/// bytes, each double-quoted (`"schema"."name"`). Anything else is refused: spliced in as
/// written, a setting could change what the statement does. Lower case keeps the quoted
/// name the same table that the unquoted name denotes.
boost::system::result<std::string, std::string> quoted_table_name(std::string_view name);

class PostgresRepository {
 public:
  /// Reads `database_url` and `multichain_receiver_table_name`; contacts nothing. Fails with
  /// "Failed to create database pool: {why}" for a URL that cannot be used, "Failed to
  /// create SSL connector: {why}" when the trusted certificates are missing, or a text
  /// naming `multichain_receiver_table_name` for a table name that is refused.
  static boost::system::result<PostgresRepository, std::string> create(const config::AppConfig& config,
                                                                        Limits limits = {});

  /// Records a receiver; a receiver already recorded keeps its row and is success too.
  /// Fails with "Failed to get database connection: {why}" or "Failed to insert multichain
  /// receiver: {why}".
  boost::asio::awaitable<boost::system::result<void, std::string>> insert_multichain_receiver_pda_record(
      std::string pda_address, std::string destination_address, std::uint32_t chain_id) const;

  /// The insert statement, with the table name in it.
  const std::string& insert_statement() const { return *insert_; }
  postgres_pool::PoolStats pool_stats() const { return pool_.stats(); }

 private:
  PostgresRepository(postgres_pool::Pool pool, std::shared_ptr<const std::string> insert, Limits limits);

  postgres_pool::Pool pool_;
  std::shared_ptr<const std::string> insert_;
  Limits limits_;
};

}  // namespace repositories::postgres_repository
