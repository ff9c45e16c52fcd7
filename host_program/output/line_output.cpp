#include "host_program/output/line_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace loophost {
namespace {

// Callers wait only when the file takes lines more slowly than they come,
// for so long that this much has gathered.
constexpr std::size_t kMaxPending = 16 * 1024 * 1024;
// How long a first line waits for others to share its write: one wake-up
// of the writer and one write(2) serve them all.
constexpr std::chrono::milliseconds kGather(10);

}  // namespace

std::unique_ptr<LineOutput> LineOutput::ToStdout() {
  return std::unique_ptr<LineOutput>(new LineOutput(stdout, false, "standard output"));
}

std::unique_ptr<LineOutput> LineOutput::ToStderr() {
  return std::unique_ptr<LineOutput>(new LineOutput(stderr, false, "standard error"));
}

std::unique_ptr<LineOutput> LineOutput::ToFile(const std::string& path, FileMode mode) {
  std::FILE* file = std::fopen(path.c_str(), mode == FileMode::kAppend ? "a" : "w");
  if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return std::unique_ptr<LineOutput>(new LineOutput(file, true, path));
}

LineOutput::LineOutput(std::FILE* file, bool owned, std::string name)
    : file_(file), owned_(owned), name_(std::move(name)) {
  std::fflush(file_);  // what stdio holds goes first
  writer_ = std::thread(&LineOutput::Run, this);
}

LineOutput::~LineOutput() {
  Finish();
  if (owned_) std::fclose(file_);
}

void LineOutput::Write(const std::string& line) {
  std::unique_lock<std::mutex> lock(mutex_);
  drained_.wait(lock, [this] { return pending_.size() < kMaxPending || finishing_; });
  if (finishing_) {
    ++lost_lines_;
    return;
  }
  const bool was_empty = pending_.empty();
  pending_.append(line);
  pending_.push_back('\n');
  pending_ends_.push_back(pending_.size());
  if (was_empty) wake_.notify_one();
}

std::uint64_t LineOutput::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  drained_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_lines_;
}

void LineOutput::Run() {
  std::string text;
  std::vector<std::size_t> ends;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !pending_.empty() || finishing_; });
    wake_.wait_for(lock, kGather, [this] { return finishing_; });
    if (pending_.empty()) return;
    text.swap(pending_);
    ends.swap(pending_ends_);
    lock.unlock();
    drained_.notify_all();
    WriteOut(text, ends);
    text.clear();
    ends.clear();
    lock.lock();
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
  const auto lost = static_cast<std::uint64_t>(
      ends.end() - std::upper_bound(ends.begin(), ends.end(), done));
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_lines_ += lost;
    first = !failed_;
    failed_ = true;
  }
  if (first)
    std::fprintf(stderr, "loophost: cannot write to %s: %s; its lines are counted as lost\n",
                 name_.c_str(), std::strerror(error));
}

}  // namespace loophost
