#pragma once

namespace loophost {

// Among the host's (?1) first ?3 entries by id (storing order), those stored
// before the cutoff (?2). NOT INDEXED: by the index on (host, data_id,
// record_seconds) SQLite reads and sorts every entry of the host for each
// batch; the table in id order stops after ?3 of the host's.
inline constexpr const char* kDeleteOldHistory =
    "DELETE FROM history WHERE id IN (SELECT id FROM history NOT INDEXED WHERE host = ?1 ORDER BY id LIMIT "
    "?3)"
    " AND stored_seconds < ?2";

}  // namespace loophost
