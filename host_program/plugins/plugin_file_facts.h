#pragma once

#include <string>

#include "elf_file.h"
#include "host_program/plugins/check_finding.h"

namespace loophost {

// The plug-in's binary interface, read from the file itself and held
// against the host that is to load it (its own ELF file): ELF class and
// machine, on ARM the EABI version and float ABI, the so-name (the file's
// name), the exports (get_providers only) and NEEDED (the toolchain's
// runtime only). Nothing of the file is run.
Findings PluginFileFacts(const std::string& path, const ElfFile& host);

// Whether the findings allow loading the file into this host at all.
bool Loadable(const Findings& facts);

}  // namespace loophost
