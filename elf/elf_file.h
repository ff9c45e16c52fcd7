#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Just enough of an ELF file to check a built library: the header of any
// ELF file, and for one of the running platform's class also its dynamic
// entries and its symbol tables.
class ElfFile {
 public:
  struct Symbol {
    std::string name;
    std::uint64_t value = 0;
    std::uint64_t size = 0;
    unsigned type = 0;     // STT_*
    unsigned binding = 0;  // STB_*
    bool defined = false;
  };

  // Throws std::runtime_error when the file cannot be read as ELF: not a
  // regular file (opened without waiting), over 256 MiB, a section header
  // or symbol size not the class's, over a million symbols, 64 MiB of
  // names or 256 NEEDED entries.
  explicit ElfFile(const std::string& path);

  unsigned ElfClass() const { return class_; }   // ELFCLASS32 or ELFCLASS64
  unsigned Machine() const { return machine_; }  // EM_*
  std::uint32_t Flags() const { return flags_; }
  // Same class and byte order as this process: the rest was read.
  bool IsNative() const { return native_; }

  std::string SoName() const { return soname_; }
  const std::vector<std::string>& Needed() const { return needed_; }
  const std::vector<Symbol>& DynamicSymbols() const { return dynamic_symbols_; }
  const std::vector<Symbol>& Symbols() const { return symbols_; }
  // The names the full symbol table gives this exact value (aliases included).
  std::vector<std::string> NamesAt(std::uint64_t value) const;
  bool IsExecutable() const { return executable_; }
  Symbol FindSymbol(const std::string& name) const;

 private:
  unsigned class_ = 0;
  unsigned machine_ = 0;
  std::uint32_t flags_ = 0;
  bool native_ = false;
  bool executable_ = false;
  std::string soname_;
  std::vector<std::string> needed_;
  std::vector<Symbol> dynamic_symbols_;
  std::vector<Symbol> symbols_;
};

std::string Demangle(const std::string& name);
