// Stores loop records stamped at chosen instants in a history file, through
// the host's own record and store code, as a run would store them.
//   write_history_records DB FIRST_SECONDS COUNT STEP_SECONDS
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_record.h"
#include "received_record.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: write_history_records DB FIRST_SECONDS COUNT STEP_SECONDS\n");
    return 2;
  }
  try {
    const std::int64_t first = std::stoll(argv[2]);
    const int count = std::stoi(argv[3]);
    const std::int64_t step = std::stoll(argv[4]);
    const std::unique_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(argv[1], "desk");
    for (int i = 0; i < count; ++i) {
      const float values[7] = {1.0f + static_cast<float>(i), 2, 3, 4, 5, 6, 7};
      const std::vector<unsigned char> record = LoopRecordBytes(1001, values, first + step * i);
      store->AddHistory(
          ReceivedRecord(1001, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_history_records: %s\n", error.what());
    return 1;
  }
  return 0;
}
