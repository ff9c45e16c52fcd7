#include "elf_file.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "read_regular_file.h"

namespace {

// Bounds for a file the check has not trusted yet: real plug-ins are a few
// MB with some thousand symbols and a handful of NEEDED entries.
constexpr std::size_t kMaxFileBytes = 256u << 20;
// Applied to each table by itself, so the full and the dynamic table may both reach it.
constexpr std::uint64_t kMaxSymbols = 1000000;
constexpr std::uint64_t kMaxNameBytes = 64u << 20;  // all symbol and library names together
constexpr std::size_t kMaxNeeded = 256;

// What reading the names may still take.
struct NameBudget {
  std::uint64_t bytes = kMaxNameBytes;
  void Take(std::size_t size) {
    if (size > bytes)
      throw std::runtime_error("ELF names larger than " + std::to_string(kMaxNameBytes) + " bytes");
    bytes -= size;
  }
};

// The offset is compared first because the subtraction would wrap around for one past the end. In
// a 100-byte image, 4 bytes at offset 96 pass, while at 97 only 3 are left and it throws. The
// memcpy lets a structure lie at an unaligned offset.
template <typename T>
T ReadAt(const std::string& image, std::uint64_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T))
    throw std::runtime_error("ELF structure outside the file");
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

// A name ends within its string table, and within the file.
std::string StringAt(const std::string& image, const ElfW(Shdr) & table, std::uint64_t index,
                     NameBudget& budget) {
  const std::uint64_t end =
      std::min<std::uint64_t>(image.size(), std::uint64_t(table.sh_offset) + table.sh_size);
  const std::uint64_t at = std::uint64_t(table.sh_offset) + index;
  if (index >= table.sh_size || at >= end) throw std::runtime_error("ELF string outside its table");
  const void* nul = std::memchr(image.data() + at, '\0', end - at);
  if (!nul) throw std::runtime_error("ELF string not ended within its table");
  const std::size_t length = static_cast<const char*>(nul) - (image.data() + at);
  budget.Take(length);
  return std::string(image.data() + at, length);
}

std::vector<ElfFile::Symbol> ReadSymbols(const std::string& image, const std::vector<ElfW(Shdr)>& sections,
                                         const ElfW(Shdr) & table, NameBudget& budget) {
  std::vector<ElfFile::Symbol> symbols;
  if (table.sh_link >= sections.size()) throw std::runtime_error("ELF symbol table without names");
  if (table.sh_entsize != sizeof(ElfW(Sym)))
    throw std::runtime_error("ELF symbol size " + std::to_string(table.sh_entsize) + ", not " +
                             std::to_string(sizeof(ElfW(Sym))));
  const ElfW(Shdr)& names = sections[table.sh_link];
  const std::uint64_t count = table.sh_size / table.sh_entsize;
  if (count > kMaxSymbols)
    throw std::runtime_error("ELF symbol table of " + std::to_string(count) + " symbols, more than " +
                             std::to_string(kMaxSymbols));
  for (std::uint64_t i = 1; i < count; ++i) {
    const auto raw = ReadAt<ElfW(Sym)>(image, table.sh_offset + i * table.sh_entsize);
    ElfFile::Symbol symbol;
    symbol.name = StringAt(image, names, raw.st_name, budget);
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
  const std::string image = ReadRegularFile(path, kMaxFileBytes);
  const auto ident = ReadAt<std::array<unsigned char, EI_NIDENT>>(image, 0);
  if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) throw std::runtime_error(path + " is not ELF");
  class_ = ident[EI_CLASS];
  // Of another class only e_machine (at the same offset in both classes) and
  // e_flags (after the class's word-sized fields) are read.
  native_ = class_ == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) && ident[EI_DATA] == ELFDATA2LSB;
  if (!native_) {
    machine_ = ReadAt<std::uint16_t>(image, offsetof(Elf32_Ehdr, e_machine));
    flags_ = ReadAt<std::uint32_t>(
        image, class_ == ELFCLASS64 ? offsetof(Elf64_Ehdr, e_flags) : offsetof(Elf32_Ehdr, e_flags));
    return;
  }
  const auto header = ReadAt<ElfW(Ehdr)>(image, 0);
  machine_ = header.e_machine;
  flags_ = header.e_flags;
  executable_ = header.e_type == ET_EXEC;

  if (header.e_shnum > 0 && header.e_shentsize != sizeof(ElfW(Shdr)))
    throw std::runtime_error(path + ": ELF section header size " + std::to_string(header.e_shentsize) +
                             ", not " + std::to_string(sizeof(ElfW(Shdr))));
  std::vector<ElfW(Shdr)> sections;
  for (unsigned i = 0; i < header.e_shnum; ++i)
    sections.push_back(ReadAt<ElfW(Shdr)>(image, header.e_shoff + std::uint64_t(i) * sizeof(ElfW(Shdr))));

  // An object has one section of each of these kinds: the first one counts.
  NameBudget budget;
  bool symbols = false, dynamic_symbols = false, dynamic = false;
  for (const ElfW(Shdr) & section : sections) {
    if (section.sh_type == SHT_SYMTAB && !symbols) {
      symbols = true;
      symbols_ = ReadSymbols(image, sections, section, budget);
    }
    if (section.sh_type == SHT_DYNSYM && !dynamic_symbols) {
      dynamic_symbols = true;
      dynamic_symbols_ = ReadSymbols(image, sections, section, budget);
    }
    if (section.sh_type == SHT_DYNAMIC && !dynamic && section.sh_link < sections.size()) {
      dynamic = true;
      const ElfW(Shdr)& names = sections[section.sh_link];
      const std::uint64_t count = section.sh_size / sizeof(ElfW(Dyn));
      for (std::uint64_t i = 0; i < count; ++i) {
        const auto entry = ReadAt<ElfW(Dyn)>(image, section.sh_offset + i * sizeof(ElfW(Dyn)));
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED) {
          if (needed_.size() == kMaxNeeded)
            throw std::runtime_error(path + ": more than " + std::to_string(kMaxNeeded) + " NEEDED entries");
          needed_.push_back(StringAt(image, names, entry.d_un.d_val, budget));
        }
        if (entry.d_tag == DT_SONAME) soname_ = StringAt(image, names, entry.d_un.d_val, budget);
      }
    }
  }
}

// A stripped library has no full symbol table, so this returns an empty list for it.
std::vector<std::string> ElfFile::NamesAt(std::uint64_t value) const {
  std::vector<std::string> names;
  for (const Symbol& symbol : symbols_)
    if (symbol.defined && symbol.value == value && !symbol.name.empty()) names.push_back(symbol.name);
  return names;
}

// The first defined match wins. With no match the result is a default Symbol, so callers tell by
// `defined`, not by a zero value.
ElfFile::Symbol ElfFile::FindSymbol(const std::string& name) const {
  for (const Symbol& symbol : symbols_)
    if (symbol.name == name && symbol.defined) return symbol;
  return {};
}

std::string Demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}
