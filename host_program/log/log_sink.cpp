#include "host_program/log/log_sink.h"

#include <mutex>

#include "host_program/log/stderr_sink.h"

namespace loophost {
namespace {

std::mutex sink_mutex;  // guards the sink in use, not its writing
std::shared_ptr<LogSink>& SinkInUse() {
  static std::shared_ptr<LogSink> sink = std::make_shared<StderrSink>();
  return sink;
}

}  // namespace

void UseLogSink(std::shared_ptr<LogSink> sink) {
  if (!sink) sink = std::make_shared<StderrSink>();
  std::lock_guard<std::mutex> lock(sink_mutex);
  SinkInUse() = std::move(sink);
}

void Log(Priority priority, const std::string& message, const LogFields& fields) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = SinkInUse();
  }
  // Written unlocked: a sink that tells in turn does not wait on itself.
  sink->Write(priority, message, fields);
}

}  // namespace loophost
