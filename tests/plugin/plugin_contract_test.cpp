#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "elf_file.h"
#include "plugin_library.h"
#include "recording_host.h"

namespace {

TEST(PluginFile, HasItsSoNameAndNeedsNeitherJsonNorBoostNorTheHost) {
  const ElfFile plugin(ZELK_PLUGIN_PATH);
  EXPECT_EQ(plugin.SoName(), "zelk_loop_t_b.so");
  for (const std::string& needed : plugin.Needed()) {
    EXPECT_EQ(needed.find("jsoncpp"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("boost"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("orv"), std::string::npos) << needed;
  }
}

TEST(PluginFile, ExportsOnlyTheUndecoratedEntry) {
  const ElfFile plugin(ZELK_PLUGIN_PATH);
  std::vector<std::string> exported;
  for (const ElfFile::Symbol& symbol : plugin.DynamicSymbols())
    if (symbol.defined && symbol.binding != STB_LOCAL) exported.push_back(symbol.name);
  // Compares the whole list, so one extra exported symbol fails as well, and so does a C++ mangled
  // name for the entry.
  EXPECT_EQ(exported, std::vector<std::string>{"get_providers"});
}

TEST(PluginEntry, EachCallBuildsOneNewProvider) {
  PluginLibrary library(ZELK_PLUGIN_PATH);
  ASSERT_NE(library.Entry(), nullptr);
  const auto first = library.Entry()();
  const auto second = library.Entry()();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // Both results are still held here, so different addresses do mean different objects.
  EXPECT_NE(first[0], second[0]);
  EXPECT_NE(dynamic_cast<const OrvSocketDeviceProvider*>(first[0].get()), nullptr);
}

TEST(PluginEntry, EachCreateMakesADistinctLoopDevice) {
  PluginLibrary library(ZELK_PLUGIN_PATH);
  auto first = library.Create();
  auto second = library.Create();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->DeviceType(), "zelk_loop_t_b");
  EXPECT_TRUE(first->socket_option_flag);
  EXPECT_NE(dynamic_cast<OrvBacNetDevice*>(first.get()), nullptr);
}

}  // namespace
