#pragma once

#include <string>

namespace loophost {

// Numbers as the host program writes them in reports, CSV, JSON, HTML, SVG
// and the status file: always with a '.', whatever the locale.

// The shortest text that reads back as the same float.
std::string FloatText(float value);

// `decimals` digits after the point, as printf's "%.*f".
std::string FixedText(double value, int decimals);

// A value as a person reads it, in the live view and the report's table:
// three decimals, which keep columns steady (the report lines, CSV and
// JSON carry every digit).
std::string ReadingText(float value);

// At most `digits` significant digits, as printf's "%.*g".
std::string SignificantText(double value, int digits);

}  // namespace loophost
