/*
 * Turns the configured receiver table name into a quoted identifier, puts it into the insert
 * statement once at creation, and runs that statement through a connection pool. create checks the
 * URL settings and the table name before any connection exists. Each insert then leases a
 * connection and binds its three values as typed parameters, so the checked table name is the only
 * text spliced into the statement. The statement is held through a shared pointer to const, so
 * copies of the repository share one text.
 */
#include "repositories/postgres_repository.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace repositories::postgres_repository {
namespace {

constexpr std::size_t kMaxIdentifierBytes = 63;  // PostgreSQL's NAMEDATALEN - 1

// Accepts only a form that needs no escaping inside double quotes. For example, "receivers_2"
// passes, while "Receivers", "2x", "a-b" and an empty part are refused.
bool is_plain_identifier(std::string_view part) {
  if (part.empty() || part.size() > kMaxIdentifierBytes) return false;
  if (part.front() >= '0' && part.front() <= '9') return false;
  for (const char c : part) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

boost::system::result<std::string, std::string> quoted_table_name(std::string_view name) {
  // Only the first dot splits the name. For "a.b.c" the schema is "a" and the table is "b.c",
  // which then fails the check because it holds a dot.
  const std::size_t dot = name.find('.');
  const std::string_view schema = dot == std::string_view::npos ? std::string_view{} : name.substr(0, dot);
  const std::string_view table = dot == std::string_view::npos ? name : name.substr(dot + 1);
  // A leading dot leaves an empty schema and a trailing dot an empty table; both are refused
  // because empty parts fail the check.
  if ((dot != std::string_view::npos && !is_plain_identifier(schema)) || !is_plain_identifier(table)) {
    return {boost::system::in_place_error,
            "Invalid multichain_receiver_table_name: a table name is lower-case letters, digits and underscores, "
        "not starting with a digit, at most 63 bytes, optionally after a schema name of the same form and a dot"};
  }
  std::string quoted;
  // For example, public.receivers becomes "public"."receivers", with each part in its own quotes.
  if (dot != std::string_view::npos) quoted.append("\"").append(schema).append("\".");
  quoted.append("\"").append(table).append("\"");
  return {boost::system::in_place_value, std::move(quoted)};
}

PostgresRepository::PostgresRepository(postgres_pool::Pool pool, std::shared_ptr<const std::string> insert,
                                       Limits limits)
    : pool_(std::move(pool)), insert_(std::move(insert)), limits_(limits) {}

boost::system::result<PostgresRepository, std::string> PostgresRepository::create(const config::AppConfig& config,
                                                                                  Limits limits) {
  auto settings = postgres_connection::ConnectionSettings::parse(config.database_url);
  if (!settings) {
    // TLS set-up problems are told apart here, so the message names the connector rather than the
    // pool.
    if (settings.error().kind == postgres_connection::SettingsError::Kind::tls) {
      return "Failed to create SSL connector: " + settings.error().text;
    }
    return "Failed to create database pool: " + settings.error().text;
  }
  auto table = quoted_table_name(config.multichain_receiver_table_name);
  if (!table) return table.error();
  // The statement is formatted once here rather than on each insert; fmt::runtime makes the
  // pattern checked at run time instead of compile time.
  auto insert = std::make_shared<const std::string>(fmt::format(fmt::runtime(kInsertReceiver), *table));
  postgres_pool::PoolOptions options;
  options.max_size = kMaxConnections;
  options.connect_timeout = limits.connect_timeout;
  // The connect timeout goes into the pool, while the statement timeout stays in limits_ for each
  // insert.
  return PostgresRepository(postgres_pool::Pool(std::move(*settings), options), std::move(insert), limits);
}

boost::asio::awaitable<boost::system::result<void, std::string>>
PostgresRepository::insert_multichain_receiver_pda_record(std::string pda_address, std::string destination_address,
                                                          std::uint32_t chain_id) const {
  // Each insert leases its own connection, and the lease failure gets its own prefix so callers
  // can tell it from a statement failure.
  auto lease = co_await pool_.acquire();
  if (!lease) co_return "Failed to get database connection: " + lease.error();
  // The chain id as int8: an unsigned 32-bit value does not fit PostgreSQL's int4.
  const std::array<postgres_connection::Parameter, 3> parameters{
      postgres_connection::Parameter{postgres_connection::kTextOid, std::move(pda_address)},
      postgres_connection::Parameter{postgres_connection::kTextOid, std::move(destination_address)},
      postgres_connection::Parameter{postgres_connection::kInt8Oid, std::to_string(chain_id)},
  };
  // The values travel only as the bound $1..$3 parameters, under the statement timeout kept in
  // limits_.
  auto inserted = co_await (*lease)->execute(*insert_, parameters, limits_.statement_timeout);
  if (!inserted) co_return "Failed to insert multichain receiver: " + inserted.error();
  co_return boost::system::result<void, std::string>{};
}

}  // namespace repositories::postgres_repository
