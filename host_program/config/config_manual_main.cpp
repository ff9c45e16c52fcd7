// Writes the manual page loophost.json(5) from the key table the checker
// reads, so the page cannot drift from the checks: config_manual VERSION.
#include <cstdio>
#include <string>

#include "host_program/config/config_keys.h"

namespace {

// Text as roff shows it: backslashes and minus signs escaped, no request at a line's start.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string TypeText(const loophost::ConfigKey& key) {
  std::string type = key.type;
  if (key.high == 0) return type;
  const std::string range = std::to_string(key.low) + " to " + std::to_string(key.high);
  return type + (type == "integer" ? ", " + range : ", " + range + " of them");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: config_manual VERSION\n");
    return 2;
  }
  std::string page = ".TH LOOPHOST.JSON 5 \"\" \"loophost " + Roff(argv[1]) + "\" \"File Formats\"\n";
  page += ".SH NAME\nloophost.json \\- the configuration file of loophost\n.SH DESCRIPTION\n";
  page += Roff(
              "One JSON object, as loophost run --config FILE and every reload (SIGHUP) read it; the "
              "packaged service reads /etc/loophost/loop.json. Relative paths are taken against the "
              "directory loophost starts in. loophost check --config FILE checks a file without starting "
              "anything and names every problem with its key; the service's reload runs that check first.") +
          "\n.PP\n" +
          Roff(
              "Each key below gives its type, its default (\"required\" where there is none) and what a "
              "reload does with a new value: applied, or refused, the run going on unchanged (restart "
              "loophost for it). \"devices[].model\" is the model of every entry of devices.") +
          "\n.SH KEYS\n";
  for (const loophost::ConfigKey& key : loophost::ConfigKeys()) {
    page += ".TP\n.B " + Roff(key.name) + "\n";
    page +=
        Roff(TypeText(key) + "; " + (key.fallback ? std::string("default ") + key.fallback : "required") +
             "; on reload " + (key.reload == loophost::OnReload::kApplied ? "applied" : "refused") + ".") +
        "\n.br\n" + Roff(key.about) + "\n";
  }
  page += ".SH SEE ALSO\n.BR loophost (1)\n";
  std::fputs(page.c_str(), stdout);
  return 0;
}
