#include "host_program/output/line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host_program/log/host_message.h"

namespace loophost {
namespace {

// Callers wait only when the file takes lines more slowly than they come,
// for so long that this much has gathered in their shard.
constexpr std::size_t kMaxPendingPerShard = std::size_t{256} * 1024;

// Threads numbered as they first write, so consecutive ones take different
// shards (thread ids, being addresses, share their low bits).
unsigned ThreadSlot() {
  static std::atomic<unsigned> next{0};
  thread_local const unsigned slot = next++;
  return slot;
}

}  // namespace

std::unique_ptr<LineOutput> LineOutput::ToStdout() {
  return std::unique_ptr<LineOutput>(new LineOutput(stdout, false, "standard output", kGather));
}

std::unique_ptr<LineOutput> LineOutput::ToStderr() {
  return std::unique_ptr<LineOutput>(new LineOutput(stderr, false, "standard error", kGather));
}

std::unique_ptr<LineOutput> LineOutput::ToFile(const std::string& path, FileMode mode,
                                               std::chrono::milliseconds gather) {
  return Open(path, path, mode, gather);
}

std::unique_ptr<LineOutput> LineOutput::ToFile(const ReplacedFile& file) {
  return Open(file.WritePath(), file.Path(), FileMode::kReplace, kGather);
}

std::unique_ptr<LineOutput> LineOutput::Open(const std::string& path, const std::string& name, FileMode mode,
                                             std::chrono::milliseconds gather) {
  const bool append = mode == FileMode::kAppend;
  const auto fail = [&](const std::string& why) {
    throw std::runtime_error("cannot open " + name + ": " + why);
  };
  // Opening does not wait for a FIFO's reader; the writes then block as usual.
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) fail(errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno));
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, append ? "a" : "w") : nullptr;
  if (!file) {
    const int error = errno;
    close(fd);
    fail(std::strerror(error));
  }
  return std::unique_ptr<LineOutput>(new LineOutput(file, true, name, gather));
}

LineOutput::LineOutput(std::FILE* file, bool owned, std::string name, std::chrono::milliseconds gather)
    : file_(file), owned_(owned), name_(std::move(name)), gather_(gather) {
  std::fflush(file_);  // what stdio holds goes first
  writer_ = std::thread(&LineOutput::Run, this);
}

LineOutput::~LineOutput() {
  Finish();
  if (owned_) std::fclose(file_);
}

void LineOutput::Write(const std::string& line) {
  Shard& shard = shards_[ThreadSlot() % kShards];
  bool filled = false;
  {
    std::unique_lock<std::mutex> lock(shard.mutex);
    shard.drained.wait(lock, [&] { return shard.text.size() < kMaxPendingPerShard || finishing_; });
    if (finishing_) {
      ++lost_lines_;
      return;
    }
    shard.text.append(line);
    shard.text.push_back('\n');
    shard.ends.push_back(shard.text.size());
    filled = shard.text.size() >= kMaxPendingPerShard;
  }
  // The writer clears the flags before it gathers: a line it did not take
  // finds them clear, or set by another line it did not take either. So a
  // shard is only ever full with shard_full_ set or its gathering to come,
  // and nobody waits for room longer than one write.
  const bool first = !has_lines_.load(std::memory_order_relaxed) && !has_lines_.exchange(true);
  const bool hurry = filled && !shard_full_.exchange(true);
  if (first || hurry) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_one();
  }
}

std::uint64_t LineOutput::Finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  for (Shard& shard : shards_) {
    { const std::lock_guard<std::mutex> lock(shard.mutex); }
    shard.drained.notify_all();
  }
  if (writer_.joinable()) writer_.join();
  return lost_lines_;
}

void LineOutput::Run() {
  std::string text;
  std::vector<std::size_t> ends;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return has_lines_ || finishing_; });
      wake_.wait_for(lock, gather_, [this] { return shard_full_ || finishing_; });
    }
    // Lines given once finishing_ is seen under their shard's lock are
    // counted as lost; the others are in this last gathering.
    const bool last = finishing_;
    has_lines_ = false;
    shard_full_ = false;
    Gather(text, ends);
    if (!text.empty()) WriteOut(text, ends);
    if (last) return;
    text.clear();
    ends.clear();
  }
}

void LineOutput::Gather(std::string& text, std::vector<std::size_t>& ends) {
  for (Shard& shard : shards_) {
    {
      const std::lock_guard<std::mutex> lock(shard.mutex);
      if (shard.text.empty()) continue;
      const std::size_t base = text.size();
      text.append(shard.text);
      for (const std::size_t end : shard.ends) ends.push_back(base + end);
      shard.text.clear();
      shard.ends.clear();
    }
    shard.drained.notify_all();
  }
}

void LineOutput::WriteOut(const std::string& text, const std::vector<std::size_t>& ends) {
  // Straight to the descriptor: nothing stays in a stdio buffer to be lost
  // or written twice after an error.
  const int fd = fileno(file_);
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  if (error == 0) return;
  // The lines not wholly written.
  const auto lost = static_cast<std::uint64_t>(ends.end() - std::upper_bound(ends.begin(), ends.end(), done));
  lost_lines_ += lost;
  const bool first = !failed_;
  failed_ = true;
  if (first)
    Tell(Priority::kError, "cannot write to %s: %s; its lines are counted as lost", name_.c_str(),
         std::strerror(error));
}

}  // namespace loophost
