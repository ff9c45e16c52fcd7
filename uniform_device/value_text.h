#pragma once

#include <boost/lexical_cast.hpp>
#include <string>

// The text of a value in alarm messages: nine significant digits.
inline std::string ValueText(float value) { return boost::lexical_cast<std::string>(value); }
