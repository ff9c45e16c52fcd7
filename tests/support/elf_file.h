#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Just enough of an ELF file of the running platform's class to check a
// built library: its dynamic entries and its symbol tables.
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

  // Throws std::runtime_error when the file cannot be read as ELF.
  explicit ElfFile(const std::string& path);

  std::string SoName() const { return soname_; }
  const std::vector<std::string>& Needed() const { return needed_; }
  const std::vector<Symbol>& DynamicSymbols() const { return dynamic_symbols_; }
  const std::vector<Symbol>& Symbols() const { return symbols_; }
  // The names the full symbol table gives this exact value (aliases included).
  std::vector<std::string> NamesAt(std::uint64_t value) const;
  bool IsExecutable() const { return executable_; }
  Symbol FindSymbol(const std::string& name) const;

 private:
  bool executable_ = false;
  std::string soname_;
  std::vector<std::string> needed_;
  std::vector<Symbol> dynamic_symbols_;
  std::vector<Symbol> symbols_;
};

std::string Demangle(const std::string& name);
