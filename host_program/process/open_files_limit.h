#pragma once

#include <cstddef>

namespace loophost {

// Raises the soft limit of open files to the hard one, then, when `devices`
// together with the files open now would still not fit, tells it once on
// standard error with the numbers. Call it before any device starts.
void FitOpenFilesLimit(std::size_t devices);

}  // namespace loophost
