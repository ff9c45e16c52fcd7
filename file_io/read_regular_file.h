#pragma once

#include <cstddef>
#include <string>

// The whole text of a regular file of at most `max_bytes`. Opened without
// waiting, so a FIFO or a device at the path is refused at once instead of
// blocking or reading without end. Throws std::runtime_error
// "PATH: cannot open: REASON", "PATH: not a regular file" or
// "PATH: larger than N bytes".
std::string ReadRegularFile(const std::string& path, std::size_t max_bytes);
