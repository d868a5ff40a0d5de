#pragma once
// Direct access to the test database for the repository suites: a blocking libpq session
// for preparing tables and looking at rows and server processes, and the pieces of the
// test database's URL for building variants of it.
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "test_support/broker_client.hpp"

namespace database_fixture {

using Rows = std::vector<std::vector<std::string>>;

/// A blocking session; every statement must succeed.
class AdminSession {
 public:
  explicit AdminSession(const std::string& url) : handle_(PQconnectdb(url.c_str())) {
    if (PQstatus(handle_) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(handle_);
      PQfinish(handle_);
      throw std::runtime_error("cannot reach the test database: " + why);
    }
    PQsetNoticeProcessor(handle_, [](void*, const char*) {}, nullptr);
  }
  ~AdminSession() { PQfinish(handle_); }
  AdminSession(const AdminSession&) = delete;
  AdminSession& operator=(const AdminSession&) = delete;

  Rows query(const std::string& sql) {
    PGresult* result = PQexec(handle_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string why = PQresultErrorMessage(result);
      PQclear(result);
      throw std::runtime_error(sql + ": " + why);
    }
    Rows rows;
    for (int row = 0; row < PQntuples(result); ++row) {
      rows.emplace_back();
      for (int column = 0; column < PQnfields(result); ++column) rows.back().emplace_back(PQgetvalue(result, row, column));
    }
    PQclear(result);
    return rows;
  }

  /// Server processes whose application_name is `name`, optionally only those waiting on a
  /// lock.
  int backends(const std::string& name, bool waiting_on_lock = false) {
    const auto rows = query("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + name + "'" +
                            (waiting_on_lock ? " AND wait_event_type = 'Lock'" : ""));
    return std::stoi(rows.at(0).at(0));
  }

 private:
  PGconn* handle_;
};

/// Sets (or, with nullptr, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

/// The parts of a connection URL, as libpq reads them.
inline std::map<std::string, std::string> parts(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    if (error != nullptr) PQfreemem(error);
    throw std::runtime_error("the test database URL cannot be parsed");
  }
  std::map<std::string, std::string> out;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val != nullptr) out[option->keyword] = option->val;
  }
  PQconninfoFree(options);
  return out;
}

/// Keyword/value connection text from parts.
inline std::string keyword_text(const std::map<std::string, std::string>& parts) {
  std::string text;
  for (const auto& [keyword, value] : parts) {
    std::string quoted = "'";
    for (const char c : value) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "'";
    if (!text.empty()) text += ' ';
    text += keyword + "=" + quoted;
  }
  return text;
}

/// A name no other test run uses, usable unquoted in SQL: "pellar_test_{stem}_{pid}_{n}".
inline std::string unique_name(const std::string& stem) {
  std::string name = test_support::unique_name(stem);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

/// Checks `done` until it holds or `limit` passes (for state that the server reaches on
/// its own, such as a process that ends).
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace database_fixture
