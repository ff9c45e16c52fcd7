#include "host_program/plugins/plugin_file_facts.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

// The "elf" finding of a file that cannot be read as a plug-in's ELF.
std::string ElfRefusal(const std::string& path) {
  const ElfFile host("/proc/self/exe");
  const loophost::Findings findings = loophost::PluginFileFacts(path, host);
  // A refused file yields exactly one finding, the failed "elf" one. Any other result returns
  // "taken", which matches none of the expected messages and so fails the test.
  if (findings.size() != 1 || findings[0].check != "elf" || findings[0].ok) return "taken";
  return findings[0].detail;
}

// A minimal ELF file of this process's class: a header, a dynamic section
// and its string table (one empty and one "libc.so.6" name), and the
// section headers. `change` alters it before it is written.
struct CraftedElf {
  ElfW(Ehdr) header{};
  std::vector<ElfW(Dyn)> dynamic;
  // Stays empty until Write fills in the default table.
  std::vector<ElfW(Shdr)> sections;
  // The length is given because the text starts with a null byte: 1 + 9 + 1 = 11. Offset 0 is the
  // empty name and offset 1 is "libc.so.6".
  std::string strings{std::string("\0libc.so.6\0", 11)};

  explicit CraftedElf(std::size_t needed) {
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = ElfFile("/proc/self/exe").Machine();
    header.e_ehsize = sizeof(ElfW(Ehdr));
    header.e_shentsize = sizeof(ElfW(Shdr));
    // The value 1 is the offset of "libc.so.6" in strings, so each entry names the same library.
    for (std::size_t i = 0; i < needed; ++i) dynamic.push_back({DT_NEEDED, {1}});
    // DT_NULL marks the end of a dynamic section.
    dynamic.push_back({DT_NULL, {0}});
  }

  // Places the header, dynamic section, strings and section headers one after another. In a 64-bit
  // process with one NEEDED entry, the dynamic section starts at 64, the strings at 64 + 2 * 16 =
  // 96 and the section headers at 96 + 11 = 107.
  std::string Write(const ScratchDirectory& dir, const std::string& name) {
    const std::size_t dynamic_at = sizeof header;
    const std::size_t strings_at = dynamic_at + dynamic.size() * sizeof(ElfW(Dyn));
    const std::size_t sections_at = strings_at + strings.size();
    // The table is made only when there is none, so a test can write once, change the sections and
    // write again. Entry 0 stays zero, as ELF reserves it.
    if (sections.empty()) {
      sections.resize(3);
      sections[1].sh_type = SHT_DYNAMIC;
      sections[1].sh_offset = dynamic_at;
      sections[1].sh_size = dynamic.size() * sizeof(ElfW(Dyn));
      // Index of the string table's section, in which the names of the dynamic section are looked
      // up.
      sections[1].sh_link = 2;
      sections[2].sh_type = SHT_STRTAB;
      sections[2].sh_offset = strings_at;
      sections[2].sh_size = strings.size();
    }
    header.e_shoff = sections_at;
    // A count set by the test is kept, even a false one. After adding a section, a test has to set
    // it back to 0 to have it counted again.
    if (header.e_shnum == 0) header.e_shnum = static_cast<ElfW(Half)>(sections.size());
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    image.append(reinterpret_cast<const char*>(dynamic.data()), dynamic.size() * sizeof(ElfW(Dyn)));
    image += strings;
    image.append(reinterpret_cast<const char*>(sections.data()), sections.size() * sizeof(ElfW(Shdr)));
    const std::string path = dir.File(name);
    WriteWholeFile(path, image);
    return path;
  }
};

// None may block, read without end or grow without bound.
TEST(PluginFileFacts, AFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const ScratchDirectory dir;
  // Nobody opens the other end of this pipe, so a plain blocking open for reading would wait
  // forever.
  ASSERT_EQ(mkfifo(dir.File("fifo.so").c_str(), 0600), 0);
  EXPECT_EQ(ElfRefusal(dir.File("fifo.so")), dir.File("fifo.so") + ": not a regular file");
  EXPECT_EQ(ElfRefusal("/dev/zero"), "/dev/zero: not a regular file");
  EXPECT_EQ(ElfRefusal(dir.Path()), dir.Path() + ": not a regular file");
}

TEST(PluginFileFacts, CraftedSizesAndCountsAreRefusedNamingWhatIsWrong) {
  const ScratchDirectory dir;
  EXPECT_EQ(
      loophost::PluginFileFacts(CraftedElf(2).Write(dir, "fine.so"), ElfFile("/proc/self/exe")).size() > 1,
      true)
      << "the crafted file itself is read";

  CraftedElf no_header_size(1);
  no_header_size.header.e_shentsize = 0;
  no_header_size.header.e_shnum = 65535;
  const std::string path = no_header_size.Write(dir, "no-header-size.so");
  EXPECT_EQ(ElfRefusal(path),
            path + ": ELF section header size 0, not " + std::to_string(sizeof(ElfW(Shdr))));

  CraftedElf many_needed(257);
  EXPECT_EQ(ElfRefusal(many_needed.Write(dir, "many-needed.so")),
            dir.File("many-needed.so") + ": more than 256 NEEDED entries");

  // A symbol table whose entries are a byte long: every offset a symbol.
  CraftedElf tiny_symbols(1);
  tiny_symbols.Write(dir, "layout.so");
  tiny_symbols.sections.push_back(tiny_symbols.sections[1]);
  tiny_symbols.sections.back().sh_type = SHT_DYNSYM;
  tiny_symbols.sections.back().sh_entsize = 1;
  tiny_symbols.header.e_shnum = 0;
  EXPECT_EQ(ElfRefusal(tiny_symbols.Write(dir, "tiny-symbols.so")),
            "ELF symbol size 1, not " + std::to_string(sizeof(ElfW(Sym))));
}

// A library that is no plug-in: its exports are named in a short line.
TEST(PluginFileFacts, ALibraryThatIsNotAPluginNamesWhatIsMissingAndAFewExportsDemangled) {
  std::string libstdcxx;
  // Goes through the loaded objects to find the path of the C++ library in use, since that differs
  // between systems. Returning 0 continues the search.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        if (std::strstr(info->dlpi_name, "libstdc++.so")) *static_cast<std::string*>(found) = info->dlpi_name;
        return 0;
      },
      &libstdcxx);
  ASSERT_FALSE(libstdcxx.empty());
  const loophost::Findings findings = loophost::PluginFileFacts(libstdcxx, ElfFile("/proc/self/exe"));
  std::string exports;
  for (const loophost::Finding& finding : findings)
    if (finding.check == "exports") exports = finding.detail;
  EXPECT_EQ(exports.rfind("no get_providers, so not a plug-in; ", 0), 0u) << exports;
  EXPECT_LT(exports.size(), 600u) << exports;
  EXPECT_NE(exports.find("std::"), std::string::npos) << "demangled: " << exports;
  // Mangled C++ names in a namespace start with _ZN, so none may be left in the text.
  EXPECT_EQ(exports.find("_ZN"), std::string::npos) << exports;
  EXPECT_NE(exports.find(" more (the host expects get_providers only)"), std::string::npos) << exports;
}

}  // namespace
