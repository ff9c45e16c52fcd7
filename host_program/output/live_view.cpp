#include "host_program/output/live_view.h"

#include "host_program/text/float_text.h"

namespace loophost {

LiveView::LiveView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void LiveView::Show(const LoopRecord& record) {
  std::string values;
  if (record.values) {
    for (const float value : *record.values) {
      const std::string text = ReadingText(value);
      values += std::string(1 + (text.size() < 10 ? 10 - text.size() : 0), ' ') + text;
    }
  } else {
    values = " (" + std::to_string(record.bytes.size()) + " bytes, not a loop record)";
  }
  const std::string time = record.time.local.value_or("-");
  std::lock_guard<std::mutex> lock(mutex_);
  ++shown_;
  if (!terminal_) {
    std::fprintf(out_, "report %u %s%s\n", record.data_id, time.c_str(), values.c_str());
  } else {
    if (!header_shown_) {
      std::fprintf(out_, "%-5s %-19s", "round", "time (device)");
      for (unsigned k = 0; k < kValueCount; ++k) std::fprintf(out_, "   AI %5u", InputInstance(k));
      std::fputc('\n', out_);
      header_shown_ = true;
    }
    // Carriage return and erase-line: the one line of values is redrawn.
    std::fprintf(out_, "\r\033[K%5u %s%s", shown_, time.c_str(), values.c_str());
  }
  std::fflush(out_);
}

void LiveView::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without a header no line was drawn, so none is open.
  if (terminal_ && header_shown_) std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace loophost
