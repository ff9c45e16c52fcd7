#pragma once

#include <string>

namespace loophost {

// Well-formed UTF-8 without a NUL: text a database's text column takes.
bool IsStorableText(const std::string& text);

}  // namespace loophost
