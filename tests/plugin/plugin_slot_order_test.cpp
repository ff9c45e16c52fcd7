#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elf_file.h"
#include "plugin_library.h"

namespace {

// Shortens demangled spellings to those used in ExpectedSlots: the long string type becomes
// "std::string", the vector of asio buffers becomes "buffers", and the ABI tag goes. The loops end
// because no replacement contains the text being searched for.
std::string Normalized(std::string name) {
  const std::string long_string =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  for (std::size_t at; (at = name.find(long_string)) != std::string::npos;)
    name.replace(at, long_string.size(), "std::string");
  const std::string buffers =
      "std::vector<boost::asio::const_buffer, std::allocator<boost::asio::const_buffer> >";
  for (std::size_t at; (at = name.find(buffers)) != std::string::npos;)
    name.replace(at, buffers.size(), "buffers");
  const std::string tag = "[abi:cxx11]";
  for (std::size_t at; (at = name.find(tag)) != std::string::npos;) name.erase(at, tag.size());
  return name;
}

// Every name the loaded file that holds this address gives it.
std::vector<std::string> NamesOf(const void* address,
                                 std::map<std::string, std::unique_ptr<ElfFile>>& files) {
  Dl_info info{};
  // An address in no loaded file gives an empty list, which the test reports as "an unknown
  // address".
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // The map keeps one parsed ElfFile for each path, since many slots point into the same file. A
  // first lookup creates an empty pointer, filled on the next line.
  auto& file = files[info.dli_fname];
  if (!file) file = std::make_unique<ElfFile>(info.dli_fname);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  std::vector<std::string> names;
  // Symbols are looked up by full address in an executable and by offset from the load base in
  // other files: with base 0x7000 and address 0x7230, the offset is 0x230. One address may carry
  // several names, so all of them are returned.
  for (const std::string& raw : file->NamesAt(file->IsExecutable() ? at : at - base))
    names.push_back(Normalized(Demangle(raw)));
  return names;
}

const char* const kTemplate = "UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156>";

// The position in this list is the slot number, so entries must stay in vtable order. The
// destructor stands twice because the Itanium C++ ABI gives it two slots, the complete-object and
// the deleting one, and both demangle to the same name.
std::vector<std::string> ExpectedSlots() {
  const std::string t = kTemplate;
  return {
      "VDeviceInterface::Get_Value(unsigned int, std::string const&) const",
      "VDeviceInterface::LoadFromCache(std::string const&)",
      t + "::LoadFromCache(unsigned char const*, int)",
      "VDeviceInterface::DataId() const",
      "VDeviceInterface::DeviceType() const",
      "OrvVDevice::DeviceIoControl(int, void const*, int, void*, int, int&)",
      t + "::RoundDone()",
      "VDeviceInterface::UseControllerDb()",
      "zelk_loop_t_b::~zelk_loop_t_b()",
      "zelk_loop_t_b::~zelk_loop_t_b()",
      "OrvVDevice::Reset()",
      "OrvVDevice::InitV(OrvVDevice*, unsigned int, Json::Value const&)",
      "OrvBacNetDevice::Init(std::weak_ptr<OrvController>, unsigned int, Json::Value const&)",
      "zelk_loop_t_b::InitSetting(Json::Value const&)",
      "OrvVDevice::IsSupportDevice(std::string const&) const",
      "OrvVDevice::GetChildVDevice(unsigned int)",
      "OrvVDevice::GetAllChildVDevices()",
      "OrvVDevice::SendSP(int, unsigned char const*, unsigned int, bool)",
      "OrvVDevice::SendDelayData(int)",
      "OrvVDevice::SendDoData(int, char)",
      "OrvVDevice::ReadDi(int)",
      "OrvVDevice::ReadAi(int)",
      "OrvVDevice::Get_SP_Value(unsigned int, std::string const&)",
      "OrvSocketDevice::process(int, unsigned char*, int)",
      "zelk_loop_t_b::process_data(int, unsigned char*, int)",
      "OrvSocketDevice::OnConnected(int)",
      "zelk_loop_t_b::RefreshStatus()",
      "OrvSocketDevice::StartSocket(std::string const&, unsigned short)",
      "OrvSocketDevice::CloseSocket(int)",
      "OrvSocketDevice::SendSocketData(unsigned char const*, unsigned int)",
      "OrvSocketDevice::SendSocketData(int, unsigned char const*, unsigned int)",
      "OrvSocketDevice::SendSocketData(buffers const&)",
      "OrvSocketDevice::SendSocketData(int, buffers const&)",
      "zelk_loop_t_b::RunCheckThreshold()",
      t + "::GenJsonData()",
  };
}

TEST(PluginSlotOrder, TheBuiltDeviceVtableHoldsTheHostOrder) {
  PluginLibrary library(ZELK_PLUGIN_PATH);
  auto device = library.Create();
  // Under this ABI a polymorphic object starts with the pointer to its vtable, which points at
  // slot 0.
  void* const* slots = *reinterpret_cast<void* const* const*>(device.get());

  // The vtable's own symbol gives its length and confirms the device uses it.
  Dl_info info{};
  ASSERT_NE(dladdr(slots, &info), 0);
  const ElfFile plugin(ZELK_PLUGIN_PATH);
  const ElfFile::Symbol vtable = plugin.FindSymbol("_ZTV13zelk_loop_t_b");
  ASSERT_FALSE(vtable.name.empty()) << "no vtable symbol in " << ZELK_PLUGIN_PATH;
  const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  // Two words, the offset to top and the type info, come before slot 0, hence the 2 here and in
  // the count below. With 8-byte pointers the 35 expected slots need a symbol size of 296: 296 / 8
  // - 2 = 35.
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(slots), base + vtable.value + 2 * sizeof(void*));
  const std::size_t slot_count = vtable.size / sizeof(void*) - 2;

  const std::vector<std::string> expected = ExpectedSlots();
  ASSERT_EQ(slot_count, expected.size());
  std::map<std::string, std::unique_ptr<ElfFile>> files;
  for (std::size_t i = 0; i < slot_count; ++i) {
    const std::vector<std::string> names = NamesOf(slots[i], files);
    // A match with one of the address's names is enough, as functions with identical code may
    // share an address.
    EXPECT_NE(std::find(names.begin(), names.end(), expected[i]), names.end())
        << "slot " << i << " should be " << expected[i] << ", holds "
        << (names.empty() ? std::string("an unknown address") : names.front());
  }
}

}  // namespace
