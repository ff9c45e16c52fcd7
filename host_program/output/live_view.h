#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "host_program/record/loop_record.h"

namespace loophost {

// Shows each live report's seven values as it comes: on a terminal one line
// redrawn in place under a header, otherwise one plain line per report.
class LiveView {
 public:
  LiveView(std::FILE* out, bool terminal);
  void Show(const LoopRecord& record);
  // Ends the redrawn line, so that what follows starts on a line of its own.
  void Finish();

 private:
  std::mutex mutex_;  // guards the writes to out_, header_shown_ and shown_
  std::FILE* out_;
  bool terminal_;
  bool header_shown_ = false;
  unsigned shown_ = 0;
};

}  // namespace loophost
