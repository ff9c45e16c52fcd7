#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace loophost {

// A wrong command line; the program answers it with exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string name;        // without the leading "--"
  std::string value_name;  // empty for a flag
  std::string help;
};

// "--name VALUE", "--name=VALUE" and "--flag"; no positional arguments.
// "--help" is always known.
class ParsedOptions {
 public:
  ParsedOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // Throws UsageError naming the option when the text is no integer in range.
  std::optional<long long> Integer(const std::string& name, long long low, long long high) const;

 private:
  std::map<std::string, std::string> values_;
};

// The subcommand's help text: usage line, summary and one line per option.
std::string HelpText(const std::string& usage, const std::string& summary,
                     const std::vector<OptionSpec>& specs);

// True when "--help" was given: the command's help text is then printed on
// standard output, and the command has nothing more to do.
bool PrintHelpWhenAsked(const ParsedOptions& options, const std::string& usage, const std::string& summary,
                        const std::vector<OptionSpec>& specs);

}  // namespace loophost
