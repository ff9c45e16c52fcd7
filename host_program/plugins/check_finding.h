#pragma once

#include <string>
#include <vector>

namespace loophost {

// One thing "loophost check" found about a plug-in file.
struct Finding {
  std::string check;  // "so-name", "exports", "round", ...
  bool ok = false;
  std::string detail;
};
using Findings = std::vector<Finding>;

}  // namespace loophost
