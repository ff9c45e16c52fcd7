#include "host_program/text/utf8.h"

#include "utf8_check.h"

namespace loophost {

bool IsStorableText(const std::string& text) { return CheckUtf8(text) == Utf8Verdict::kWellFormed; }

}  // namespace loophost
