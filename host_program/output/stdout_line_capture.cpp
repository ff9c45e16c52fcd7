/*
 * Puts its own stream buffer under std::cout. The buffer sets up no put area, so what is written
 * arrives through overflow or xsputn, and both pass it to Append. Append hands over complete lines
 * and parks the rest in a map under the thread's id.
 */
#include "host_program/output/stdout_line_capture.h"

#include <atomic>
#include <cstring>
#include <iostream>

namespace loophost {

namespace {

// Starts at 1, because 0 in unfinished_in means that the thread has no parked line.
std::atomic<std::uint64_t> next_generation{1};
// The capture holding this thread's unfinished line, if any.
thread_local std::uint64_t unfinished_in = 0;

}  // namespace

StdoutLineCapture::LineBuffer::LineBuffer(std::function<void(const std::string&)> sink)
    : sink_(std::move(sink)), generation_(next_generation++) {}

StdoutLineCapture::StdoutLineCapture(std::function<void(const std::string&)> sink)
    : buffer_(std::move(sink)), previous_(std::cout.rdbuf(&buffer_)) {}

StdoutLineCapture::~StdoutLineCapture() {
  // The old buffer goes back first, so that what FlushAll hands over is not captured again if the
  // sink prints to std::cout.
  std::cout.rdbuf(previous_);
  buffer_.FlushAll();
}

void StdoutLineCapture::LineBuffer::FlushAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [thread, text] : pending_)
    if (!text.empty()) sink_(text);
  pending_.clear();
}

StdoutLineCapture::LineBuffer::int_type StdoutLineCapture::LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  Append(&ch, 1);
  return c;
}

std::streamsize StdoutLineCapture::LineBuffer::xsputn(const char* s, std::streamsize n) {
  Append(s, static_cast<std::size_t>(n));
  return n;
}

void StdoutLineCapture::LineBuffer::Append(const char* s, std::size_t n) {
  std::string unfinished;
  // This thread-local test spares the lock when nothing is parked.
  if (unfinished_in == generation_) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pending_.find(std::this_thread::get_id());
    if (found != pending_.end()) {
      unfinished = std::move(found->second);
      pending_.erase(found);
    }
    unfinished_in = 0;
  }
  const char* const end = s + n;
  // With "ab" parked, writing "c\nd" hands over "abc" and parks "d".
  while (const void* newline = std::memchr(s, '\n', static_cast<std::size_t>(end - s))) {
    const char* const line_end = static_cast<const char*>(newline);
    unfinished.append(s, line_end);
    sink_(unfinished);
    unfinished.clear();
    s = line_end + 1;
  }
  unfinished.append(s, end);
  if (unfinished.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[std::this_thread::get_id()] = std::move(unfinished);
  unfinished_in = generation_;
}

}  // namespace loophost
