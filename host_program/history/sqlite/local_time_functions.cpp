#include "host_program/history/sqlite/local_time_functions.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "host_program/record/record_time.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

struct Clocks {
  LocalClock clock;
  std::optional<std::int64_t> last_stored;
};

Clocks& ClocksOf(sqlite3_context* context) {
  return *static_cast<Clocks*>(sqlite3_user_data(context));
}

// NULL is tested first because sqlite3_value_text returns a null pointer for it, from which no
// std::string may be built.
std::optional<std::string> TextArgument(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_value_text(value)));
}

std::optional<std::int64_t> IntegerArgument(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_int64(value);
}

void ResultInteger(sqlite3_context* context, std::optional<std::int64_t> value) {
  if (value) sqlite3_result_int64(context, *value);
  else sqlite3_result_null(context);
}

// SQLITE_TRANSIENT makes SQLite copy the text, which is gone once the calling function returns.
void ResultText(sqlite3_context* context, const std::optional<std::string>& text) {
  if (text) sqlite3_result_text(context, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  else sqlite3_result_null(context);
}

void StoredSeconds(sqlite3_context* context, int, sqlite3_value** arguments) {
  Clocks& clocks = ClocksOf(context);
  const std::optional<std::string> text = TextArgument(arguments[0]);
  const std::optional<LocalCandidates> candidates =
      text ? clocks.clock.Candidates(*text) : std::nullopt;
  // A text without candidates leaves last_stored as it was, so one bad row does not disturb the
  // rows after it.
  if (!candidates) return sqlite3_result_null(context);
  // Say 02:50 was stored at instant T and the clock then went back an hour. A following 02:10 is
  // either T - 2400 or T + 1200, and the nearer one, T + 1200, puts it in the second pass.
  clocks.last_stored = candidates->Nearest(clocks.last_stored);
  sqlite3_result_int64(context, *clocks.last_stored);
}

RecordTime ResolvedTime(sqlite3_context* context, sqlite3_value** arguments, bool has_near) {
  return ResolveRecordTime(ClocksOf(context).clock, TextArgument(arguments[0]),
                           has_near ? IntegerArgument(arguments[1]) : std::nullopt);
}

void RecordSeconds(sqlite3_context* context, int, sqlite3_value** arguments) {
  ResultInteger(context, ResolvedTime(context, arguments, true).seconds);
}

void RecordNote(sqlite3_context* context, int, sqlite3_value** arguments) {
  ResultText(context, ResolvedTime(context, arguments, false).note);
}

void WithOffset(sqlite3_context* context, int, sqlite3_value** arguments) {
  ResultText(context, ResolvedTime(context, arguments, true).Text());
}

void DeleteClocks(void* clocks) { delete static_cast<Clocks*>(clocks); }

}  // namespace

void RegisterLocalTimeFunctions(SqliteDatabase& db) {
  struct Function {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
  };
  // The argument counts must match what each function reads. None is registered as deterministic,
  // because loophost_stored_seconds answers from its previous result as well as its argument.
  static const Function kFunctions[] = {{"loophost_stored_seconds", 1, StoredSeconds},
                                        {"loophost_record_seconds", 2, RecordSeconds},
                                        {"loophost_record_note", 1, RecordNote},
                                        {"loophost_with_offset", 2, WithOffset}};
  auto* clocks = new Clocks;
  bool first = true;
  for (const Function& function : kFunctions) {
    // The first registration owns the clocks: SQLite deletes them when the
    // connection closes, or at once when that registration fails.
    if (sqlite3_create_function_v2(db.Handle(), function.name, function.arguments, SQLITE_UTF8,
                                   clocks, function.call, nullptr, nullptr,
                                   first ? DeleteClocks : nullptr) != SQLITE_OK)
      db.Fail(std::string("cannot register ") + function.name);
    first = false;
  }
}

}  // namespace loophost
