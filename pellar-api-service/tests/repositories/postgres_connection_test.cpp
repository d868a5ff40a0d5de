#include "repositories/postgres_connection.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_fixture.hpp"

namespace {

using repositories::postgres_connection::ConnectionSettings;
using repositories::postgres_connection::SettingsError;
using ::testing::HasSubstr;
using ::testing::Not;

struct SettingsCase {
  const char* name;
  const char* url;
  const char* root_certificate;  // expected sslrootcert; nullptr: the system's file
};

TEST(ConnectionSettings, AlwaysVerifyTheServerWhateverTlsModeTheUrlAsks) {
  database_fixture::ScopedEnv no_override("SSL_CERT_FILE", nullptr);
  const std::string system_file = repositories::postgres_connection::system_certificate_file();
  const SettingsCase cases[] = {
      {"no mode", "postgresql://pellar:pw@db.example:5433/pellar", nullptr},
      {"prefer", "postgresql://pellar:pw@db.example/pellar?sslmode=prefer", nullptr},
      {"require", "postgresql://pellar:pw@db.example/pellar?sslmode=require", nullptr},
      {"verify-ca", "postgresql://pellar:pw@db.example/pellar?sslmode=verify-ca&sslrootcert=/etc/ca.pem",
       "/etc/ca.pem"},
      {"verify-full", "postgres://db.example/pellar?sslmode=verify-full&sslrootcert=/etc/ca.pem", "/etc/ca.pem"},
      {"system roots by name", "postgresql://db.example/pellar?sslrootcert=system", nullptr},
      {"keyword form", "host=db.example port=5433 dbname=pellar sslmode=require", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto settings = ConnectionSettings::parse(row.url);
    ASSERT_TRUE(settings) << settings.error().text;
    EXPECT_EQ(settings->value("sslmode"), "verify-full");
    EXPECT_EQ(settings->value("sslrootcert"), row.root_certificate ? row.root_certificate : system_file);
  }
  // Everything else is passed on as given.
  const auto settings = ConnectionSettings::parse("postgresql://pellar:pw@db.example:5433/pellar?application_name=x");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->value("host"), "db.example");
  EXPECT_EQ(settings->value("port"), "5433");
  EXPECT_EQ(settings->value("user"), "pellar");
  EXPECT_EQ(settings->value("password"), "pw");
  EXPECT_EQ(settings->value("dbname"), "pellar");
  EXPECT_EQ(settings->value("application_name"), "x");
}

struct RefusedCase {
  const char* name;
  const char* url;
  SettingsError::Kind kind;
  const char* text;
};

TEST(ConnectionSettings, RefusesPlainConnectionsAndUnreadableUrlsWithoutQuotingThem) {
  const RefusedCase cases[] = {
      {"disable", "postgresql://pellar:hunter2-secret@db.example/pellar?sslmode=disable",
       SettingsError::Kind::invalid,
       "sslmode=disable in database_url is refused: database connections always use TLS with the server's "
       "certificate verified"},
      {"allow", "postgresql://pellar:hunter2-secret@db.example/pellar?sslmode=allow", SettingsError::Kind::invalid,
       "sslmode=allow in database_url is refused: database connections always use TLS with the server's "
       "certificate verified"},
      {"unknown mode", "postgresql://pellar:hunter2-secret@db.example/pellar?sslmode=hunter2-secret",
       SettingsError::Kind::invalid, "database_url names an unknown sslmode"},
      {"unclosed bracket", "postgresql://pellar:hunter2-secret@[::1/pellar", SettingsError::Kind::invalid,
       "database_url is not a valid PostgreSQL connection URL"},
      {"bad escape", "postgresql://pellar:hunter2-secret%zz@db.example/pellar", SettingsError::Kind::invalid,
       "database_url is not a valid PostgreSQL connection URL"},
      {"unknown parameter", "postgresql://pellar:hunter2-secret@db.example/pellar?hunter2-secret=1",
       SettingsError::Kind::invalid, "database_url is not a valid PostgreSQL connection URL"},
      {"not a URL", "hunter2-secret", SettingsError::Kind::invalid,
       "database_url is not a valid PostgreSQL connection URL"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto settings = ConnectionSettings::parse(row.url);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().kind, row.kind);
    EXPECT_EQ(settings.error().text, row.text);
    EXPECT_THAT(settings.error().text, Not(HasSubstr("hunter2")));
  }
}

TEST(ConnectionSettings, TheSystemsTrustedCertificatesMustExistWhenTheUrlNamesNone) {
  database_fixture::ScopedEnv missing("SSL_CERT_FILE", "/nonexistent/pellar-ca.pem");
  EXPECT_EQ(repositories::postgres_connection::system_certificate_file(), "/nonexistent/pellar-ca.pem");
  const auto settings = ConnectionSettings::parse("postgresql://db.example/pellar?sslmode=require");
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().kind, SettingsError::Kind::tls);
  EXPECT_EQ(settings.error().text, "the system's trusted certificates are missing: /nonexistent/pellar-ca.pem");
  // A root file of the URL's own is not checked here: libpq reports it when connecting.
  EXPECT_TRUE(ConnectionSettings::parse("postgresql://db.example/pellar?sslrootcert=/elsewhere/ca.pem"));
}

TEST(ConnectionSettings, RedactsEveryOccurrenceOfThePassword) {
  const auto settings = ConnectionSettings::parse("host=db.example password=s3cr3t");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->redact("a s3cr3t and s3cr3ts3cr3t"), "a *** and ******");
  const auto url_settings = ConnectionSettings::parse("postgresql://u:p%40ss@db.example/x");
  ASSERT_TRUE(url_settings);
  EXPECT_EQ(url_settings->redact("user u with p@ss"), "user u with ***");
  const auto without = ConnectionSettings::parse("host=db.example");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->redact("nothing to hide"), "nothing to hide");
}

}  // namespace
