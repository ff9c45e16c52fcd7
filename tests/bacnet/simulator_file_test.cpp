#include <gtest/gtest.h>

#include <string>

#include "elf_file.h"

namespace {

// The simulator is a field device, not a host: it runs on a machine without
// the host runtime, and so without the runtime's jsoncpp.
TEST(SimulatorFile, NeedsNeitherTheHostRuntimeNorJsoncpp) {
  const ElfFile simulator(BACNET_SIM_PATH);
  ASSERT_TRUE(simulator.IsNative());
  ASSERT_FALSE(simulator.Needed().empty());
  for (const std::string& needed : simulator.Needed()) {
    EXPECT_EQ(needed.find("orv_host_runtime"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("jsoncpp"), std::string::npos) << needed;
  }
}

}  // namespace
