#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_program/log/log_sink.h"

// The messages told while it lives, kept instead of written to standard
// error, which comes back when it goes.
class RecordedLog {
 public:
  struct Message {
    loophost::Priority priority;
    std::string text;
    std::vector<std::pair<std::string, std::string>> fields;
    bool operator==(const Message& other) const {
      return priority == other.priority && text == other.text && fields == other.fields;
    }
  };

  RecordedLog() { loophost::UseLogSink(sink_); }
  ~RecordedLog() { loophost::UseLogSink(nullptr); }
  RecordedLog(const RecordedLog&) = delete;
  RecordedLog& operator=(const RecordedLog&) = delete;

  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    return sink_->messages;
  }

 private:
  struct Sink : loophost::LogSink {
    void Write(loophost::Priority priority, const std::string& message,
               const loophost::LogFields& fields) override {
      Message kept{priority, message, {}};
      for (const loophost::LogField& field : fields) kept.fields.emplace_back(field.name, field.value);
      std::lock_guard<std::mutex> lock(mutex);
      messages.push_back(std::move(kept));
    }
    mutable std::mutex mutex;  // guards messages: tellers on any thread
    std::vector<Message> messages;
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};
