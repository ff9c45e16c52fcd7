#pragma once

namespace loophost {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // configuration, plug-in, database or run-time error
constexpr int kExitUsage = 2;    // wrong command line
// check --config: the configuration has a problem (as nginx -t and collectd -t, not 1).
constexpr int kExitCheckFailed = 2;
// A run stopped by signal N ends, after its clean stop, with 128 + N.
constexpr int ExitForSignal(int signal) { return signal > 0 ? 128 + signal : kExitOk; }

}  // namespace loophost
