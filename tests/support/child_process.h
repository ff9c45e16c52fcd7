#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Programs a test runs: standard input from /dev/null, standard output and
// error appended to `log`.

// Runs a command to its end; its exit status, -1 when it could not run or was killed.
int RunCommand(const std::vector<std::string>& command, const std::string& log);

// Starts a command and returns its process id, -1 when it could not start.
pid_t StartCommand(const std::vector<std::string>& command, const std::string& log);

// Starts a command with standard input from /dev/null, standard output to
// the file `out` and standard error to `err` (empty: to `out` as well); both
// files are created as needed and opened with `open_flags` added (O_APPEND
// or O_TRUNC). Returns its process id, -1 when it could not start.
pid_t SpawnCommand(const std::vector<std::string>& command, const std::string& out, const std::string& err,
                   int open_flags);

// Ends a started command: SIGTERM, SIGKILL if it is still there after
// `grace_ms`; returns once it is reaped.
void EndCommand(pid_t pid, int grace_ms);
