#pragma once

#include <cstddef>
#include <string>

namespace loophost {

// The columns a terminal gives UTF-8 text: a wide (CJK) character takes
// two, a combining mark none, "°" and "ü" one each. A control character
// counts as the \xNN code TerminalText shows for it; an octet that is no
// UTF-8, or another character the C library finds unprintable, as one.
std::size_t DisplayWidth(const std::string& text);

}  // namespace loophost
