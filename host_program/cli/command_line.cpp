#include "host_program/cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace loophost {
namespace {

const OptionSpec* Find(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace

ParsedOptions::ParsedOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h") {
      values_["help"] = "";
      continue;
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) throw UsageError("unexpected argument \"" + arg + "\"");
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    if (name == "help") {
      values_[name] = "";
      continue;
    }
    const OptionSpec* spec = Find(specs, name);
    if (!spec) throw UsageError("unknown option --" + name);
    if (values_.count(name) != 0) throw UsageError("option --" + name + " given twice");
    if (spec->value_name.empty()) {
      if (equals != std::string::npos) throw UsageError("option --" + name + " takes no value");
      values_[name] = "";
    } else if (equals != std::string::npos) {
      values_[name] = arg.substr(equals + 1);
    } else {
      if (i + 1 >= args.size()) throw UsageError("option --" + name + " needs a value");
      values_[name] = args[++i];
    }
  }
}

std::optional<std::string> ParsedOptions::Value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::optional<long long> ParsedOptions::Integer(const std::string& name, long long low,
                                                long long high) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0' || errno != 0 || number < low || number > high)
    throw UsageError("option --" + name + " needs an integer from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + *text + "\"");
  return number;
}

std::string HelpText(const std::string& usage, const std::string& summary,
                     const std::vector<OptionSpec>& specs) {
  std::string text = "usage: " + usage + "\n\n" + summary + "\n\noptions:\n";
  for (const OptionSpec& spec : specs) {
    std::string left = "  --" + spec.name + (spec.value_name.empty() ? "" : " " + spec.value_name);
    if (left.size() < 24)
      left.resize(24, ' ');
    else
      left += "\n" + std::string(24, ' ');
    text += left + spec.help + "\n";
  }
  text += "  --help, -h            print this help\n";
  return text;
}

bool PrintHelpWhenAsked(const ParsedOptions& options, const std::string& usage, const std::string& summary,
                        const std::vector<OptionSpec>& specs) {
  if (!options.Has("help")) return false;
  std::fputs(HelpText(usage, summary, specs).c_str(), stdout);
  return true;
}

}  // namespace loophost
