#pragma once

#include <string>

namespace loophost {

// Enters a directory (where plug-ins find "./ini/") and goes back to the
// directory it came from when it goes. Throws std::runtime_error naming the
// directory when it cannot be entered.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  int previous_;
};

}  // namespace loophost
