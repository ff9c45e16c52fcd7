#pragma once

namespace loophost {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // configuration, plug-in, database or run-time error
constexpr int kExitUsage = 2;    // wrong command line
// A run stopped by signal N ends, after its clean stop, with 128 + N.
constexpr int ExitForSignal(int signal) { return signal > 0 ? 128 + signal : kExitOk; }

}  // namespace loophost
