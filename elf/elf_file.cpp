#include "elf_file.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

template <typename T>
T ReadAt(const std::string& image, std::uint64_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T))
    throw std::runtime_error("ELF structure outside the file");
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

std::string StringAt(const std::string& image, const ElfW(Shdr) & table, std::uint64_t index) {
  const std::uint64_t at = table.sh_offset + index;
  if (at >= image.size()) throw std::runtime_error("ELF string outside the file");
  return std::string(image.c_str() + at);
}

std::vector<ElfFile::Symbol> ReadSymbols(const std::string& image,
                                         const std::vector<ElfW(Shdr)>& sections,
                                         const ElfW(Shdr) & table) {
  std::vector<ElfFile::Symbol> symbols;
  if (table.sh_link >= sections.size()) throw std::runtime_error("ELF symbol table without names");
  const ElfW(Shdr)& names = sections[table.sh_link];
  const std::uint64_t count = table.sh_entsize ? table.sh_size / table.sh_entsize : 0;
  for (std::uint64_t i = 1; i < count; ++i) {
    const auto raw = ReadAt<ElfW(Sym)>(image, table.sh_offset + i * table.sh_entsize);
    ElfFile::Symbol symbol;
    symbol.name = StringAt(image, names, raw.st_name);
    symbol.value = raw.st_value;
    symbol.size = raw.st_size;
    symbol.type = ELF64_ST_TYPE(raw.st_info);
    symbol.binding = ELF64_ST_BIND(raw.st_info);
    symbol.defined = raw.st_shndx != SHN_UNDEF;
    symbols.push_back(symbol);
  }
  return symbols;
}

}  // namespace

ElfFile::ElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // In one copy through the stream buffer: a character at a time takes
  // seconds for a large unoptimised binary such as the sanitizer builds'.
  std::ostringstream contents;
  contents << in.rdbuf();
  const std::string image = contents.str();
  const auto ident = ReadAt<std::array<unsigned char, EI_NIDENT>>(image, 0);
  if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) throw std::runtime_error(path + " is not ELF");
  class_ = ident[EI_CLASS];
  // Of another class only e_machine (at the same offset in both classes) and
  // e_flags (after the class's word-sized fields) are read.
  native_ = class_ == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) && ident[EI_DATA] == ELFDATA2LSB;
  if (!native_) {
    machine_ = ReadAt<std::uint16_t>(image, offsetof(Elf32_Ehdr, e_machine));
    flags_ = ReadAt<std::uint32_t>(image, class_ == ELFCLASS64 ? offsetof(Elf64_Ehdr, e_flags)
                                                               : offsetof(Elf32_Ehdr, e_flags));
    return;
  }
  const auto header = ReadAt<ElfW(Ehdr)>(image, 0);
  machine_ = header.e_machine;
  flags_ = header.e_flags;
  executable_ = header.e_type == ET_EXEC;

  std::vector<ElfW(Shdr)> sections;
  for (unsigned i = 0; i < header.e_shnum; ++i)
    sections.push_back(ReadAt<ElfW(Shdr)>(image, header.e_shoff + i * header.e_shentsize));

  for (const ElfW(Shdr)& section : sections) {
    if (section.sh_type == SHT_SYMTAB) symbols_ = ReadSymbols(image, sections, section);
    if (section.sh_type == SHT_DYNSYM) dynamic_symbols_ = ReadSymbols(image, sections, section);
    if (section.sh_type == SHT_DYNAMIC && section.sh_link < sections.size()) {
      const ElfW(Shdr)& names = sections[section.sh_link];
      const std::uint64_t count = section.sh_size / sizeof(ElfW(Dyn));
      for (std::uint64_t i = 0; i < count; ++i) {
        const auto entry = ReadAt<ElfW(Dyn)>(image, section.sh_offset + i * sizeof(ElfW(Dyn)));
        if (entry.d_tag == DT_NEEDED) needed_.push_back(StringAt(image, names, entry.d_un.d_val));
        if (entry.d_tag == DT_SONAME) soname_ = StringAt(image, names, entry.d_un.d_val);
      }
    }
  }
}

std::vector<std::string> ElfFile::NamesAt(std::uint64_t value) const {
  std::vector<std::string> names;
  for (const Symbol& symbol : symbols_)
    if (symbol.defined && symbol.value == value && !symbol.name.empty()) names.push_back(symbol.name);
  return names;
}

ElfFile::Symbol ElfFile::FindSymbol(const std::string& name) const {
  for (const Symbol& symbol : symbols_)
    if (symbol.name == name && symbol.defined) return symbol;
  return {};
}

std::string Demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}
