#pragma once

#include <cstdint>
#include <string>

// One device's history as the history benchmarks build it: a record per
// pass from `start` on, with daily and yearly swings, an outage now and then
// and rare spikes.

// Bulk rows in one transaction, with the columns of the given schema
// version: the store's own path commits every entry and would take hours.
void FillHistory(const std::string& path, std::int64_t version, std::int64_t rows, std::int64_t start);
// The summaries of a file filled without them, made as after a migration:
// listed for back-fill, then made by the store an hour per transaction.
void SummarizeHistory(const std::string& path);
