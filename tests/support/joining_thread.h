#pragma once

#include <functional>
#include <thread>
#include <utility>

// A thread that is asked to stop and joined when this goes: a failing
// assertion that leaves the test early neither terminates the process (a
// joinable std::thread would) nor hangs on a thread that loops on.
class JoiningThread {
 public:
  template <typename Body>
  explicit JoiningThread(Body&& body, std::function<void()> stop = {})
      : stop_(std::move(stop)), thread_(std::forward<Body>(body)) {}
  ~JoiningThread() { Join(); }
  JoiningThread(JoiningThread&&) = default;
  JoiningThread& operator=(JoiningThread&&) = delete;
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;

  void Join() {
    if (!thread_.joinable()) return;
    if (stop_) stop_();
    thread_.join();
  }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  std::function<void()> stop_;
  std::thread thread_;
};
