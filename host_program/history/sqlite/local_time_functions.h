#pragma once

#include "host_program/history/sqlite/sqlite_handle.h"

namespace loophost {

// SQL functions over the local "YYYY-MM-DD HH:MM:SS" texts of files older
// than the time columns, in the connection's zone:
//   loophost_stored_seconds(text): the instant; where the clock repeats
//     the hour, the one nearest this function's previous result, so rows
//     taken in storing order keep it
//   loophost_record_seconds(text, near): the instant nearest `near`
//   loophost_record_note(text): "ambiguous", "skipped" or NULL
//   loophost_with_offset(text, near): the text with the offset of that instant
// Each is NULL for a NULL text or one that is no calendar time (the last
// gives such a text back unchanged).
void RegisterLocalTimeFunctions(SqliteDatabase& db);

}  // namespace loophost
