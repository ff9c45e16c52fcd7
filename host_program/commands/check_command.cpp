#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "elf_file.h"
#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/config/host_config.h"
#include "host_program/log/host_message.h"
#include "host_program/plugins/findings_in_child.h"
#include "host_program/plugins/plugin_file_facts.h"
#include "host_program/trial/plugin_trial.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"config", "FILE",
     "check a configuration instead, starting nothing: every problem is told\n"
     "                        with its key; exit 0, or 2 on a problem"},
    {"json", "", "print the findings as one JSON object"},
    {"seconds", "N", "how long one plug-in's device may take for its pass and round (default 20)"},
};

constexpr const char* kSummary =
    "Checks plug-in files as this host would use them: reads each file's binary\n"
    "interface (ELF class and machine, float ABI, so-name, exports, NEEDED), loads\n"
    "it (in a child process, so a faulty file cannot take the check down), lists\n"
    "its providers' models, and runs one device against an embedded simulated\n"
    "field device on 127.0.0.1 for one pass and one round. One line per finding,\n"
    "then the verdict; exit 0 when every finding holds, 1 otherwise.\n"
    "\n"
    "With --config, checks a configuration file as run and a reload read it: every\n"
    "key (loophost.json(5)), and the binary interface of each plug-in it names,\n"
    "read from the file without loading it. Nothing is started or written: no\n"
    "plug-in, device, socket or history database. The problems and the verdict go\n"
    "to standard error.";

struct PluginFindings {
  std::string file;
  Findings findings;
  // An empty list counts as failed, so a check that produced no findings cannot pass.
  bool Ok() const {
    for (const Finding& finding : findings)
      if (!finding.ok) return false;
    return !findings.empty();
  }
};

void PrintText(const std::vector<PluginFindings>& plugins) {
  std::size_t problems = 0, failed_plugins = 0;
  for (const PluginFindings& plugin : plugins) {
    for (const Finding& finding : plugin.findings) {
      std::printf("%s %s: %s: %s\n", finding.ok ? "ok  " : "FAIL", plugin.file.c_str(), finding.check.c_str(),
                  finding.detail.c_str());
      if (!finding.ok) ++problems;
    }
    if (!plugin.Ok()) ++failed_plugins;
  }
  if (failed_plugins == 0)
    std::printf("check passed: %zu plug-in file(s)\n", plugins.size());
  else
    std::printf("check FAILED: %zu problem(s) in %zu of %zu plug-in file(s)\n", problems, failed_plugins,
                plugins.size());
}

void PrintJson(const std::vector<PluginFindings>& plugins) {
  Json::Value root(Json::objectValue);
  // Starts true and is combined with each file's verdict below, so one failed file makes it false
  // for good.
  root["ok"] = true;
  root["plugins"] = Json::Value(Json::arrayValue);
  for (const PluginFindings& plugin : plugins) {
    Json::Value entry(Json::objectValue);
    entry["file"] = plugin.file;
    entry["ok"] = plugin.Ok();
    // Set to an array up front, so a file without findings still shows an empty list.
    entry["findings"] = Json::Value(Json::arrayValue);
    for (const Finding& finding : plugin.findings) {
      Json::Value item(Json::objectValue);
      item["check"] = finding.check;
      item["ok"] = finding.ok;
      item["detail"] = finding.detail;
      entry["findings"].append(item);
    }
    root["ok"] = root["ok"].asBool() && plugin.Ok();
    root["plugins"].append(entry);
  }
  Json::StreamWriterBuilder writer;
  // An empty indentation makes JsonCpp write the whole object on one line.
  writer["indentation"] = "";
  std::printf("%s\n", Json::writeString(writer, root).c_str());
}

// The configuration's problems and its plug-ins', examined as files only.
std::vector<std::string> ConfigProblems(const std::string& path) {
  const ConfigCheck check = CheckHostConfig(path, std::filesystem::current_path().string());
  std::vector<std::string> problems = check.problems;
  const ElfFile host("/proc/self/exe");
  for (std::size_t i = 0; i < check.config.plugins.size(); ++i)
    for (const Finding& finding : PluginFileFacts(check.config.plugins[i], host))
      if (!finding.ok)
        problems.push_back(path + ": configuration key \"plugins[" + std::to_string(i) +
                           "]\": " + finding.check + ": " + finding.detail);
  return problems;
}

int CheckConfig(const std::string& path, bool json) {
  const std::vector<std::string> problems = ConfigProblems(path);
  if (json) {
    Json::Value root(Json::objectValue);
    root["ok"] = problems.empty();
    root["config"] = path;
    root["problems"] = Json::Value(Json::arrayValue);
    for (const std::string& problem : problems) root["problems"].append(problem);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    std::printf("%s\n", Json::writeString(writer, root).c_str());
  }
  for (const std::string& problem : problems) Tell(Priority::kError, "%s", problem.c_str());
  if (problems.empty()) {
    Tell(Priority::kInfo, "check passed: %s", path.c_str());
    return kExitOk;
  }
  Tell(Priority::kError, "check FAILED: %zu problem(s) in %s", problems.size(), path.c_str());
  return kExitCheckFailed;
}

}  // namespace

int CheckCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files, option_args;
  // The files are the arguments that are neither options nor their values.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind('-', 0) != 0) {
      files.push_back(args[i]);
      continue;
    }
    option_args.push_back(args[i]);
    if ((args[i] == "--seconds" || args[i] == "--config") && i + 1 < args.size())
      option_args.push_back(args[++i]);
  }
  const ParsedOptions options(option_args, kOptions);
  if (PrintHelpWhenAsked(options,
                         "loophost check [options] PLUGIN...\nusage: loophost check --config FILE [--json]",
                         kSummary, kOptions))
    return kExitOk;
  if (const std::optional<std::string> config = options.Value("config")) {
    if (!files.empty()) throw UsageError("check takes either --config FILE or PLUGIN files");
    if (options.Value("seconds")) throw UsageError("--seconds serves the plug-ins' trial, not --config");
    return CheckConfig(*config, options.Has("json"));
  }
  if (files.empty()) throw UsageError("check needs at least one PLUGIN file");
  const std::chrono::seconds limit(options.Integer("seconds", 1, 3600).value_or(20));

  const ElfFile host("/proc/self/exe");
  std::vector<PluginFindings> plugins;
  for (const std::string& file : files) {
    PluginFindings plugin{file, PluginFileFacts(file, host)};
    if (Loadable(plugin.findings)) {
      const Findings trial =
          FindingsInChild([&] { return PluginTrial(file, limit); }, limit + std::chrono::seconds(10), "load");
      plugin.findings.insert(plugin.findings.end(), trial.begin(), trial.end());
    } else {
      plugin.findings.push_back({"load", false, "not tried: the findings above rule out loading it here"});
    }
    plugins.push_back(std::move(plugin));
  }
  if (options.Has("json"))
    PrintJson(plugins);
  else
    PrintText(plugins);
  for (const PluginFindings& plugin : plugins)
    if (!plugin.Ok()) return kExitFailure;
  return kExitOk;
}

}  // namespace loophost
