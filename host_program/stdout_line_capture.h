#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace loophost {

// While alive, what is written to std::cout (the plug-ins' log lines) is cut
// into lines, each thread's apart, and every complete line is handed to the
// sink, one at a time. A line left unfinished is handed over at the end.
class StdoutLineCapture {
 public:
  explicit StdoutLineCapture(std::function<void(const std::string&)> sink);
  ~StdoutLineCapture();
  StdoutLineCapture(const StdoutLineCapture&) = delete;
  StdoutLineCapture& operator=(const StdoutLineCapture&) = delete;

 private:
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
    void FlushAll();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    void Append(const char* s, std::size_t n);

    std::function<void(const std::string&)> sink_;
    std::mutex mutex_;
    std::map<std::thread::id, std::string> pending_;
  };

  LineBuffer buffer_;
  std::streambuf* previous_;
};

}  // namespace loophost
