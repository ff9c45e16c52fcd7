#pragma once

#include <cstddef>
#include <string_view>

// The length of the well-formed UTF-8 sequence at text[at] (at before the
// end), or 0 when none starts there: an overlong form, a surrogate (U+D800
// to U+DFFF), a code point above U+10FFFF, a stray continuation byte or a
// sequence cut short. NUL is a sequence of length 1.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// What a whole text is, by its first fault from the front.
enum class Utf8Verdict { kWellFormed, kHoldsNul, kMalformed };
Utf8Verdict CheckUtf8(std::string_view text);
