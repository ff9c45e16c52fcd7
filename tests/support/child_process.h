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

// Ends a started command: SIGTERM, SIGKILL if it is still there after
// `grace_ms`; returns once it is reaped.
void EndCommand(pid_t pid, int grace_ms);
