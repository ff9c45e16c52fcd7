#pragma once

#include <cstddef>
#include <string>

namespace loophost {

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms,
// surrogates or code points above U+10FFFF), or 0 when there is none.
std::size_t Utf8Length(const std::string& text, std::size_t at);

// Well-formed UTF-8 without a NUL: text a database's text column takes.
bool IsStorableText(const std::string& text);

}  // namespace loophost
