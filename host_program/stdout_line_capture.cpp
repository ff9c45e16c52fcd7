/*
 * Swaps std::cout's buffer for one that gathers characters per thread under a single mutex and
 * passes each finished line, without its newline, to the sink. Both stream write paths, overflow
 * for one character and xsputn for a run, end in Append.
 */
#include "stdout_line_capture.h"

#include <iostream>

namespace loophost {

StdoutLineCapture::StdoutLineCapture(std::function<void(const std::string&)> sink)
    : buffer_(std::move(sink)), previous_(std::cout.rdbuf(&buffer_)) {}

StdoutLineCapture::~StdoutLineCapture() {
  // The old buffer goes back before the flush, so that later writes to std::cout do not reach a
  // buffer about to be destroyed.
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
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = pending_.try_emplace(std::this_thread::get_id()).first;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != '\n') {
      found->second.push_back(s[i]);
      continue;
    }
    // The sink runs with mutex_ held, so it must not write to std::cout itself.
    sink_(found->second);
    found->second.clear();
  }
  if (found->second.empty()) pending_.erase(found);
}

}  // namespace loophost
