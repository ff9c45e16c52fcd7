#pragma once

#include <string>

namespace loophost {

// The text with every control character (C0, DEL and C1) written as \xNN,
// so that peer text printed to a terminal cannot move its cursor, change
// its title or hide the lines before it. Other UTF-8 is kept as it is.
std::string TerminalText(const std::string& text);
// The same, taking the text over when it holds no control character.
std::string TerminalText(std::string&& text);

}  // namespace loophost
