#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "host_program/config/host_config.h"
#include "host_program/modules/postgres_uri.h"

namespace {

struct UriCase {
  const char* uri;
  const char* problem;  // a part of the text; nullptr: accepted
};

void PrintTo(const UriCase& c, std::ostream* out) { *out << c.uri; }

class PostgresUris : public ::testing::TestWithParam<UriCase> {};

TEST_P(PostgresUris, AreCheckedAsLibpqParsesThemAndNeverHoldAPassword) {
  const UriCase& c = GetParam();
  const std::optional<std::string> problem = loophost::PostgresUriProblem(c.uri);
  if (!c.problem) {
    EXPECT_FALSE(problem) << *problem;
    return;
  }
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  EXPECT_EQ(problem->find("s3cret"), std::string::npos) << "the password is repeated: " << *problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostgresUris,
    ::testing::Values(
        UriCase{"postgresql://loop@db.example/history", nullptr},
        UriCase{"postgres:///history?host=/run/postgresql", nullptr},
        UriCase{"postgresql://db.example/history?sslmode=verify-full&sslrootcert=/etc/ca.pem", nullptr},
        UriCase{"postgresql://db.example/history?passfile=/etc/loophost/pgpass", nullptr},
        UriCase{"postgresql://loop:s3cret@db.example/history", "(\"password\")"},
        UriCase{"postgresql://db.example/history?password=s3cret", "(\"password\")"},
        UriCase{"postgresql://db.example/history?no_such_key=1",
                "not a valid PostgreSQL URI: invalid URI query parameter (the URI is not repeated"},
        UriCase{"postgresql://[::1/history", "not a valid PostgreSQL URI: end of string reached"},
        // libpq quotes the URI, or the part it could not decode: neither is repeated.
        UriCase{"postgresql://postgres:s3cret@[::1/loop", "not a valid PostgreSQL URI: end of string reached"},
        UriCase{"postgresql://loop:s3cret%zz@db.example/history",
                "not a valid PostgreSQL URI: invalid percent-encoded token"},
        UriCase{"postgresql://loop@db.example/history?s3cret",
                "not a valid PostgreSQL URI: missing key/value separator in URI query parameter"},
        UriCase{"postgresql://db.example/history?sslmode", "not a valid PostgreSQL URI"}));

TEST(HistoryDbSetting, APathIsMadeAbsoluteAUriStaysAsGivenAndABadOneNamesTheKey) {
  const auto config = [](const std::string& history_db) {
    return R"({"plugins": ["p.so"], "host_name": "h", "history_db": ")" + history_db +
           R"(", "devices": [{"model": "m", "data_id": 1, "peer_address": "127.0.0.1"}]})";
  };
  EXPECT_EQ(loophost::ParseHostConfig(config("h.db"), "/srv").history_db, "/srv/h.db");
  const std::string uri = "postgresql:///history?host=/run/postgresql";
  EXPECT_EQ(loophost::ParseHostConfig(config(uri), "/srv").history_db, uri);
  try {
    loophost::ParseHostConfig(config("postgresql://loop:s3cret@db/history"), "/srv");
    FAIL() << "a password in the URI was taken";
  } catch (const loophost::ConfigError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("configuration key \"history_db\": the URI holds a password"), std::string::npos)
        << what;
    EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
  }
}

}  // namespace
