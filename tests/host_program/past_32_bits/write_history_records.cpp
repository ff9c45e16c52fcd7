// Stores loop records stamped with chosen local times in a history file,
// through the host's own record and store code, as a run would store them.
// The times are packed as the device packs its fields, with no time_t on
// the way, so that only the host's code turns them into instants.
//   write_history_records DB "YYYY-MM-DD HH:MM:SS"...
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_record.h"
#include "received_record.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_history_records DB \"YYYY-MM-DD HH:MM:SS\"...\n");
    return 2;
  }
  try {
    const std::unique_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(argv[1], "desk");
    for (int i = 2; i < argc; ++i) {
      std::tm local{};
      char end = 0;
      if (std::sscanf(argv[i], "%d-%d-%d %d:%d:%d%c", &local.tm_year, &local.tm_mon, &local.tm_mday,
                      &local.tm_hour, &local.tm_min, &local.tm_sec, &end) != 6) {
        std::fprintf(stderr, "write_history_records: not a time: %s\n", argv[i]);
        return 2;
      }
      local.tm_year -= 1900;
      local.tm_mon -= 1;
      unsigned char time[7];
      PackTime(local, time);
      const float values[7] = {static_cast<float>(i - 1), 2, 3, 4, 5, 6, 7};
      const std::vector<unsigned char> record = Record(1001, values, time);
      store->AddHistory(
          ReceivedRecord(1001, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_history_records: %s\n", error.what());
    return 1;
  }
  return 0;
}
