#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace loophost {

// While alive, what is written to std::cout (the plug-ins' log lines) is cut
// into lines, each thread's apart, and every complete line is handed to the
// sink on the thread that wrote it, so the sink must take lines from many
// threads at once. A thread that writes whole lines takes no lock here; only
// a line written in pieces waits, under a lock, for its end. A line left
// unfinished is handed over at the end.
class StdoutLineCapture {
 public:
  explicit StdoutLineCapture(std::function<void(const std::string&)> sink);
  ~StdoutLineCapture();
  StdoutLineCapture(const StdoutLineCapture&) = delete;
  StdoutLineCapture& operator=(const StdoutLineCapture&) = delete;

 private:
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(std::function<void(const std::string&)> sink);
    void FlushAll();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    void Append(const char* s, std::size_t n);

    std::function<void(const std::string&)> sink_;
    const std::uint64_t generation_;  // tells this capture from earlier ones at the same address
    std::mutex mutex_;                // guards pending_
    std::map<std::thread::id, std::string> pending_;
  };

  LineBuffer buffer_;
  std::streambuf* previous_;
};

}  // namespace loophost
