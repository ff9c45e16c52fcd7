// A report file that reaches past the store's interface into the SQLite
// store: the include check must name it.
#include "host_program/history/history_store.h"
#include "host_program/history/sqlite/sqlite_handle.h"
