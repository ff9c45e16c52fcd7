#pragma once

#include <string>
#include <vector>

namespace loophost {

// The subcommands; each takes the arguments after its name and returns the
// exit code. Errors are told on standard error.
int RunCommand(const std::vector<std::string>& args);
int DemoCommand(const std::vector<std::string>& args);
int HistoryCommand(const std::vector<std::string>& args);
int AlarmsCommand(const std::vector<std::string>& args);
int ReportCommand(const std::vector<std::string>& args);
int CheckCommand(const std::vector<std::string>& args);
int StatusCommand(const std::vector<std::string>& args);

}  // namespace loophost
