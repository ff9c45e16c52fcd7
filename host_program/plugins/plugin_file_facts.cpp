#include "host_program/plugins/plugin_file_facts.h"

#include <elf.h>
#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "host_program/plugins/plugin_needed_libraries.h"
#include "provider_entry.h"

namespace loophost {
namespace {

std::string ClassName(unsigned elf_class) {
  return elf_class == ELFCLASS32 ? "ELF32" : elf_class == ELFCLASS64 ? "ELF64" : "ELF class " + std::to_string(elf_class);
}

std::string MachineName(unsigned machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "i386";
    case EM_ARM: return "ARM";
    case EM_AARCH64: return "AArch64";
    default: return "machine " + std::to_string(machine);
  }
}

std::string FloatAbi(std::uint32_t flags) {
  if (flags & EF_ARM_ABI_FLOAT_HARD) return "hard-float";
  if (flags & EF_ARM_ABI_FLOAT_SOFT) return "soft-float";
  return "no float ABI flag";
}

bool NeededAllowed(const std::string& library) {
  // The entries are shell wildcard patterns, and fnmatch returns 0 for a match.
  for (const char* pattern : kPluginNeededLibraries)
    if (fnmatch(pattern, library.c_str(), 0) == 0) return true;
  return false;
}

// A few names, demangled and each cut short, then how many more there are.
std::string SomeNames(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 5, kLongest = 60;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
    std::string name = Demangle(names[i]);
    if (name.size() > kLongest) name = name.substr(0, kLongest - 3) + "...";
    text += (text.empty() ? "" : ", ") + name;
  }
  if (names.size() > kShown) text += ", and " + std::to_string(names.size() - kShown) + " more";
  return text;
}

std::string ExportsDetail(std::vector<std::string> exports) {
  const std::string expected = std::string(" (the host expects ") + kGetProvidersSymbol + " only)";
  const auto entry = std::find(exports.begin(), exports.end(), kGetProvidersSymbol);
  if (entry == exports.end())
    return std::string("no ") + kGetProvidersSymbol + ", so not a plug-in; " +
           std::to_string(exports.size()) + " other export(s)" +
           (exports.empty() ? "" : ": " + SomeNames(exports)) + expected;
  exports.erase(entry);
  return std::string(kGetProvidersSymbol) + " and " + std::to_string(exports.size()) +
         " more: " + SomeNames(exports) + expected;
}

}  // namespace

Findings PluginFileFacts(const std::string& path, const ElfFile& host) {
  Findings findings;
  std::unique_ptr<ElfFile> file;
  try {
    file = std::make_unique<ElfFile>(path);
  } catch (const std::exception& error) {
    findings.push_back({"elf", false, error.what()});
    return findings;
  }
  const std::string kind = ClassName(file->ElfClass()) + " " + MachineName(file->Machine());
  const std::string host_kind = ClassName(host.ElfClass()) + " " + MachineName(host.Machine());
  const bool same_kind = file->ElfClass() == host.ElfClass() && file->Machine() == host.Machine();
  findings.push_back({"elf", same_kind && file->IsNative(),
                      same_kind ? kind : kind + ", but this host is " + host_kind});
  if (host.Machine() == EM_ARM && file->Machine() == EM_ARM) {
    const bool eabi5 = EF_ARM_EABI_VERSION(file->Flags()) == EF_ARM_EABI_VER5;
    findings.push_back({"eabi", eabi5, eabi5 ? "version 5" : "not EABI version 5"});
    const std::string abi = FloatAbi(file->Flags());
    const std::string host_abi = FloatAbi(host.Flags());
    findings.push_back({"float ABI", abi == host_abi, abi == host_abi ? abi : abi + ", but this host is " + host_abi});
  }
  if (!file->IsNative()) return findings;

  const std::string name = std::filesystem::path(path).filename().string();
  if (file->SoName().empty()) findings.push_back({"so-name", false, "none (the host expects " + name + ")"});
  else if (file->SoName() != name) findings.push_back({"so-name", false, file->SoName() + ", but the file is " + name});
  else findings.push_back({"so-name", true, file->SoName()});

  // Functions and data first, by name: the names a reader knows (version
  // names and other markers after them).
  std::vector<std::pair<bool, std::string>> ranked;
  for (const ElfFile::Symbol& symbol : file->DynamicSymbols())
    if (symbol.defined && symbol.binding != STB_LOCAL && !symbol.name.empty())
      ranked.emplace_back(symbol.size == 0 || (symbol.type != STT_FUNC && symbol.type != STT_OBJECT),
                          symbol.name);
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> exports;
  exports.reserve(ranked.size());
  for (auto& symbol : ranked) exports.push_back(std::move(symbol.second));
  const bool entry_only = exports == std::vector<std::string>{kGetProvidersSymbol};
  findings.push_back({"exports", entry_only,
                      entry_only ? std::string(kGetProvidersSymbol) + " only" : ExportsDetail(exports)});

  if (file->Needed().empty()) findings.push_back({"NEEDED", false, "none (not a dynamically linked C++ library?)"});
  for (const std::string& library : file->Needed())
    findings.push_back({"NEEDED", NeededAllowed(library),
                        NeededAllowed(library) ? library
                                               : library + ": the loading process provides that, the plug-in must not name it"});
  return findings;
}

// A wrong so-name, export list or NEEDED entry is reported but does not prevent loading. A check
// that was not made, such as "eabi" off ARM, does not count against the file.
bool Loadable(const Findings& facts) {
  for (const Finding& finding : facts)
    if (!finding.ok && (finding.check == "elf" || finding.check == "float ABI" || finding.check == "eabi"))
      return false;
  return true;
}

}  // namespace loophost
