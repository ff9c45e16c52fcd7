#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "throwaway_postgres.h"

// A throwaway server for the test and an empty database "history" in it.
class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ThrowawayPostgres::BinDirectory()) GTEST_SKIP() << ThrowawayPostgres::kMissing;
    server_ = std::make_unique<ThrowawayPostgres>();
    server_->CreateDatabase("history");
    uri_ = server_->Uri("history");
  }

  // The single number a query answers.
  long long Count(const std::string& sql) const {
    return std::stoll(server_->Query("history", sql).at(0).at(0));
  }

  std::unique_ptr<ThrowawayPostgres> server_;
  std::string uri_;
};
