#include "host_program/history/history_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/history_deletion.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "joining_thread.h"
#include "received_record.h"
#include "recorded_log.h"
#include "refused_entry.h"
#include "scratch_directory.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// Another process's connection to the same file, holding the write lock.
class DatabaseLock {
 public:
  // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
  // first write. Other connections can still read meanwhile, but their writes find the database
  // busy.
  explicit DatabaseLock(const std::string& path)
      : db_(path, loophost::SqliteDatabase::Mode::kReadWriteCreate) {
    db_.Execute("BEGIN IMMEDIATE");
  }
  void Release() { db_.Execute("COMMIT"); }

 private:
  loophost::SqliteDatabase db_;
};

std::string RecordOf(unsigned n) { return "record " + std::to_string(n); }

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
  return WaitUntil(condition, limit);
}

class HistoryWriting : public ::testing::Test {
 protected:
  std::unique_ptr<loophost::HistoryWriter> MakeWriter(loophost::HistoryWriter::Limits limits) {
    // The limits come by value, so a test's other settings stay as given; at 20 ms an attempt,
    // several retries come quickly.
    limits.busy_wait = 20ms;
    return std::make_unique<loophost::HistoryWriter>(store_, counters_, limits);
  }

  void Add(loophost::HistoryWriter& writer, unsigned first, unsigned count) {
    for (unsigned n = first; n < first + count; ++n) {
      const std::string record = RecordOf(n);
      writer.AddHistory(ReceivedRecord(n, "model", reinterpret_cast<const unsigned char*>(record.data()),
                                       static_cast<unsigned>(record.size())));
    }
  }

  // Every stored entry in order, checked against the records first, first+1, ...
  void ExpectStoredInOrder(unsigned first, unsigned count) {
    const std::vector<loophost::HistoryEntry> history = loophost::OpenHistoryForReading(path_)->History({});
    ASSERT_EQ(history.size(), count);
    for (unsigned k = 0; k < count; ++k) {
      EXPECT_EQ(history[k].data_id, first + k);
      EXPECT_EQ(history[k].record, RecordOf(first + k));
    }
  }

  // Declaration order matters: the path needs the directory and the store needs the path. In
  // destruction the directory goes last.
  ScratchDirectory dir_;
  const std::string path_ = dir_.File("history.db");
  loophost::HostCounters counters_;
  std::shared_ptr<loophost::HistoryStore> store_ = loophost::OpenHistoryForWriting(path_, "desk");
};

TEST_F(HistoryWriting, CallersDoNotWaitWhileAnotherConnectionHoldsTheDatabaseLocked) {
  const auto writer = MakeWriter({});
  DatabaseLock lock(path_);
  Add(*writer, 1, 40);
  // The writer keeps trying, well past one attempt's busy wait, while the
  // callers went on: nothing is lost, nothing is stored yet.
  ASSERT_TRUE(WaitFor([&] { return writer->BusyRetries() >= 5; }));
  Add(*writer, 41, 60);
  EXPECT_EQ(counters_.store_errors, 0u);
  EXPECT_EQ(counters_.stored, 0u);
  EXPECT_TRUE(loophost::OpenHistoryForReading(path_)->History({}).empty());

  lock.Release();
  writer->Flush();
  EXPECT_EQ(counters_.stored, 100u);
  EXPECT_EQ(counters_.store_errors, 0u);
  EXPECT_EQ(counters_.entries_dropped, 0u);
  ExpectStoredInOrder(1, 100);
}

TEST_F(HistoryWriting, AFullQueueRefusesAndCountsEntriesAndKeepsThoseItTook) {
  loophost::HistoryWriter::Limits limits;
  limits.capacity = 3;
  const auto writer = MakeWriter(limits);
  DatabaseLock lock(path_);
  testing::internal::CaptureStderr();
  Add(*writer, 1, 5);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(counters_.entries_dropped, 2u);
  EXPECT_EQ(told,
            "loophost: the history queue is full (3 entries waiting for the database): further "
            "entries are lost and counted\n");

  lock.Release();
  writer->Flush();
  ExpectStoredInOrder(1, 3);
  // Room again once committed.
  Add(*writer, 4, 3);
  writer->Flush();
  ExpectStoredInOrder(1, 6);
  EXPECT_EQ(counters_.entries_dropped, 2u);
  EXPECT_EQ(counters_.stored, 6u);
}

TEST_F(HistoryWriting, DestructionCommitsEverythingQueued) {
  auto writer = MakeWriter({});
  Add(*writer, 1, 500);
  writer.reset();
  EXPECT_EQ(counters_.stored, 500u);
  ExpectStoredInOrder(1, 500);
}

// As the PostgreSQL store: the entry with text no store takes is refused
// before it is sent, one a trigger refuses is left out of its transaction;
// either alone is lost, counted and told once.
TEST_F(HistoryWriting, OneRefusedEntryIsLostAloneAndTheOthersAreWritten) {
  loophost::SqliteDatabase(path_, loophost::SqliteDatabase::Mode::kReadWriteCreate)
      .Execute(
          "CREATE TRIGGER no_refused BEFORE INSERT ON alarms WHEN NEW.message = 'refused'"
          " BEGIN SELECT RAISE(ABORT, 'no refused alarms'); END");
  struct Case {
    const char* name;
    std::string message, told;
  };
  const Case cases[] = {
      {"text that is not UTF-8", kNotUtf8, "its message is not UTF-8 text"},
      {"a trigger", "refused", "no refused alarms"},
  };
  loophost::HistoryWriter::Limits limits;
  limits.gather = 60s;  // all in one transaction: Flush takes them
  auto writer = MakeWriter(limits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t stored = counters_.stored, errors = counters_.store_errors;
    testing::internal::CaptureStderr();
    AddAroundOneAlarm(*writer, 501, 250, c.message);
    writer->Flush();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counters_.stored - stored, 500u);
    EXPECT_EQ(counters_.store_errors - errors, 1u);
    EXPECT_EQ(CountOf(told, c.told), 1u) << told;
    EXPECT_EQ(CountOf(told, "\n"), 1u) << told;
  }
  const auto reader = loophost::OpenHistoryForReading(path_);
  EXPECT_EQ(reader->History({}).size(), 1000u);
  EXPECT_TRUE(reader->Alarms({}).empty());
}

// A point's name and unit are the peer's text: one no store takes is
// refused alone as an alarm's would be; the others are written.
TEST_F(HistoryWriting, APointWithTextNoStoreTakesIsLostAloneAndCounted) {
  struct Case {
    const char* name;
    std::optional<std::string> point_name, unit;
    const char* told;
  };
  const Case cases[] = {
      {"a name that is not UTF-8", kNotUtf8, "degrees-Celsius", "its name is not UTF-8 text"},
      {"a unit holding a NUL", "Supply temperature", std::string("degrees\0Celsius", 15),
       "its unit is not UTF-8 text"},
  };
  auto writer = MakeWriter({});
  std::uint32_t input = 22199;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t errors = counters_.store_errors;
    testing::internal::CaptureStderr();
    loophost::PointEntry point;
    point.data_id = 1001;
    point.input = input;
    point.name = c.point_name;
    point.unit = c.unit;
    writer->AddPoint(point);
    point.input = input + 1;
    point.name = "Return temperature";
    point.unit.reset();
    writer->AddPoint(point);
    input += 2;
    writer->Flush();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counters_.store_errors - errors, 1u);
    // Told once a run: only the first.
    EXPECT_EQ(CountOf(told, c.told), &c == &cases[0] ? 1u : 0u) << told;
  }
  const std::vector<loophost::PointEntry> points = loophost::OpenHistoryForReading(path_)->Points({});
  ASSERT_EQ(points.size(), 2u);
  for (const loophost::PointEntry& point : points) EXPECT_EQ(point.name, "Return temperature");
  EXPECT_EQ(counters_.stored, 0u) << "points label the entries stored, they are none";
}

TEST_F(HistoryWriting, AStopGivesUpOnADatabaseLockedForGoodAndCountsTheEntriesLost) {
  loophost::HistoryWriter::Limits limits;
  limits.drain_limit = 100ms;
  auto writer = MakeWriter(limits);
  DatabaseLock lock(path_);
  Add(*writer, 1, 7);
  testing::internal::CaptureStderr();
  writer.reset();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(counters_.store_errors, 7u);
  EXPECT_EQ(counters_.stored, 0u);
  EXPECT_NE(told.find("database is locked; 7 entries lost\n"), std::string::npos) << told;
}

TEST_F(HistoryWriting, AlarmsAndHistoryFromManyThreadsAreAllStored) {
  const auto writer = MakeWriter({});
  std::vector<JoiningThread> devices;
  for (unsigned t = 0; t < 8; ++t)
    devices.emplace_back([&, t] {
      for (unsigned k = 0; k < 50; ++k) {
        Add(*writer, t * 1000 + k, 1);
        loophost::AlarmEntry alarm;
        alarm.kind = "change_report";
        alarm.data_id = t;
        alarm.model = "model";
        alarm.signal = std::to_string(k);
        alarm.value = k;
        writer->AddAlarm(alarm);
      }
    });
  for (auto& device : devices) device.Join();
  writer->Flush();
  EXPECT_EQ(counters_.stored, 800u);
  const auto reader = loophost::OpenHistoryForReading(path_);
  const std::vector<loophost::HistoryEntry> history = reader->History({});
  ASSERT_EQ(history.size(), 400u);
  // Each thread's entries in the order it gave them.
  std::vector<unsigned> next(8, 0);
  for (const loophost::HistoryEntry& entry : history) {
    const unsigned t = entry.data_id / 1000;
    ASSERT_LT(t, 8u);
    EXPECT_EQ(entry.data_id % 1000, next[t]++);
  }
  const std::vector<loophost::AlarmEntry> alarms = reader->Alarms({});
  ASSERT_EQ(alarms.size(), 400u);
  std::vector<int> next_alarm(8, 0);
  for (const loophost::AlarmEntry& alarm : alarms)
    EXPECT_EQ(alarm.signal, std::to_string(next_alarm[alarm.data_id]++));
}

}  // namespace

namespace {

// The host's entries left in the file: always the newest, every id from
// the first kept to the last (no device half deleted in between).
struct KeptEntries {
  std::int64_t count = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t oldest_stored = 0;
};

KeptEntries Kept(const std::string& path, const std::string& host) {
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadOnly);
  loophost::SqliteStatement select(
      db, "SELECT count(*), min(id), max(id), min(stored_seconds) FROM history WHERE host = ?1");
  select.Bind(1, host);
  select.Step();
  return {select.Int(0), select.Int(1), select.Int(2), select.Int(3)};
}

}  // namespace

TEST_F(HistoryWriting, EntriesPastKeepRawAreDeletedOldestFirstInSmallBatchesBetweenCommits) {
  constexpr std::int64_t kDay = 86400;
  {
    const auto writer = MakeWriter({});
    Add(*writer, 1, 2500);
  }
  {
    // The first 2200 stored 40 days ago; five of them another host's.
    loophost::SqliteDatabase db(path_, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute(
        "UPDATE history SET stored_seconds = stored_seconds - 40 * 86400 WHERE id <= 2200;"
        "UPDATE history SET host = 'other' WHERE id <= 5");
  }
  loophost::HistoryWriter::Limits limits;
  limits.keep_raw = std::chrono::seconds(30 * kDay);
  limits.delete_batch = 500;
  const std::int64_t cutoff = static_cast<std::int64_t>(std::time(nullptr)) - 30 * kDay;
  std::atomic<bool> deleting{true};
  std::string torn;
  JoiningThread reader([&] {
    for (int polls = 0; deleting && polls < 100000; ++polls) {
      const KeptEntries kept = Kept(path_, "desk");
      if (kept.count != kept.last - kept.first + 1) torn = std::to_string(kept.count) + " entries";
    }
  });
  const auto writer = MakeWriter(limits);
  Add(*writer, 2501, 1);  // wakes the writer
  ASSERT_TRUE(WaitFor([&] { return counters_.history_deleted >= 2195; }));
  writer->Flush();
  deleting = false;
  reader.Join();
  EXPECT_EQ(torn, "");
  EXPECT_EQ(counters_.history_deleted, 2195u);
  const KeptEntries kept = Kept(path_, "desk");
  EXPECT_EQ(kept.count, 301);
  EXPECT_EQ(kept.first, 2201);
  EXPECT_GE(kept.oldest_stored, cutoff);
  EXPECT_EQ(Kept(path_, "other").count, 5) << "another host's entries are its own to delete";
  EXPECT_EQ(counters_.stored, 2501u);
}

// A silent device: no entry arrives, yet entries past keep_raw go, those
// old at the start at once, those that age later at the next look.
TEST_F(HistoryWriting, RetentionRunsAtTheStartAndOnItsOwnClockWithNoEntriesArriving) {
  {
    const auto writer = MakeWriter({});
    Add(*writer, 1, 30);
  }
  const auto age = [&](const char* which) {
    loophost::SqliteDatabase db(path_, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute(
        ("UPDATE history SET stored_seconds = stored_seconds - 86400 WHERE " + std::string(which)).c_str());
  };
  age("id <= 10");
  loophost::HistoryWriter::Limits limits;
  limits.keep_raw = std::chrono::seconds(60);
  limits.delete_every = std::chrono::seconds(1);
  const auto writer = MakeWriter(limits);
  ASSERT_TRUE(WaitFor([&] { return counters_.history_deleted == 10; })) << counters_.history_deleted;
  EXPECT_EQ(Kept(path_, "desk").first, 11);
  age("id > 10 AND id <= 25");
  ASSERT_TRUE(WaitFor([&] { return counters_.history_deleted == 25; })) << counters_.history_deleted;
  const KeptEntries kept = Kept(path_, "desk");
  EXPECT_EQ(kept.count, 5);
  EXPECT_EQ(kept.first, 26);
  EXPECT_EQ(counters_.stored, 30u) << "nothing but the first writer's entries";
}

// A failure that is neither a lock nor a lost server: told as an error
// through the logger, with when it is tried again; nothing deleted.
TEST_F(HistoryWriting, ARetentionFailureIsToldAsAnErrorWithWhenItIsTriedAgain) {
  {
    const auto writer = MakeWriter({});
    Add(*writer, 1, 10);
  }
  {
    loophost::SqliteDatabase db(path_, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute(
        "UPDATE history SET stored_seconds = stored_seconds - 40 * 86400;"
        "CREATE TRIGGER kept BEFORE DELETE ON history BEGIN SELECT RAISE(ABORT, 'kept by the test'); END");
  }
  loophost::HistoryWriter::Limits limits;
  limits.keep_raw = std::chrono::seconds(30 * 86400);
  limits.delete_every = std::chrono::seconds(90);
  const RecordedLog recorded;
  {
    const auto writer = MakeWriter(limits);
    Add(*writer, 11, 1);
    ASSERT_TRUE(WaitFor([&] { return !recorded.Messages().empty(); }));
  }
  const std::vector<RecordedLog::Message> told = recorded.Messages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].priority, loophost::Priority::kError);
  const std::string& text = told[0].text;
  EXPECT_EQ(text.rfind("summarising or deleting old history entries: ", 0), 0u) << text;
  EXPECT_NE(text.find("kept by the test"), std::string::npos) << text;
  const std::string again = "; tried again in 90 s";
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), again.size())), again) << text;
  EXPECT_EQ(counters_.history_deleted, 0u);
  EXPECT_EQ(Kept(path_, "desk").count, 11);
}

namespace {

// The work (SQLite's VM steps) of one deleting batch of 100 among `entries`
// entries of one host, all stored 40 days ago.
std::int64_t DeletionSteps(unsigned entries) {
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  {
    const auto store = loophost::OpenHistoryForWriting(path, "desk");
    store->Begin(100);
    for (unsigned n = 0; n < entries; ++n) {
      const std::string record = RecordOf(n);
      store->AddHistory(ReceivedRecord(n % 100, "model",
                                       reinterpret_cast<const unsigned char*>(record.data()),
                                       static_cast<unsigned>(record.size())));
    }
    store->Commit();
  }
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
  db.Execute("UPDATE history SET stored_seconds = stored_seconds - 40 * 86400");
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.Handle(), loophost::kDeleteOldHistory, -1, &statement, nullptr), SQLITE_OK);
  sqlite3_bind_text(statement, 1, "desk", -1, SQLITE_STATIC);
  sqlite3_bind_int64(statement, 2, static_cast<std::int64_t>(std::time(nullptr)) - 30 * 86400);
  sqlite3_bind_int64(statement, 3, 100);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db.Handle()), 100);
  EXPECT_EQ(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_SORT, 0), 0) << "no sort of the host's entries";
  const std::int64_t steps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
  sqlite3_finalize(statement);
  return steps;
}

}  // namespace

// A batch's cost must not grow with the history kept: with 30 days of
// 10,000 devices, every batch would read billions of entries.
TEST(HistoryDeletion, ABatchTakesNoMoreWorkFromAHistoryTenTimesAsLarge) {
  const std::int64_t small = DeletionSteps(2000);
  const std::int64_t large = DeletionSteps(20000);
  EXPECT_LE(large, small * 11 / 10) << small << " VM steps among 2,000 entries";
}
