#pragma once

#include <string>

// Writes `text` as the whole content of `path`.
// - A regular file (or none) at the path, also behind a symlink the
//   operator made: written to a temporary of an unpredictable name created
//   exclusively (O_EXCL | O_NOFOLLOW) in the target's directory, then
//   renamed over the target, so a reader sees the old file or the new one.
// - Anything else (a FIFO, a terminal, /dev/stdout, /dev/null) is written
//   directly, never replaced by a regular file; a FIFO without a reader is
//   refused at once instead of waited for.
// - "-" is standard output.
// Throws std::runtime_error "cannot write PATH: REASON".
void ReplaceFile(const std::string& path, const std::string& text);
