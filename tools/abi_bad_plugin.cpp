// Deliberately wrong plug-ins for the ABI check's own test: the check must
// reject each fault below.

#ifdef ZELK_ABI_SOFT_FLOAT
// Built with the soft-float calling convention and without any library (nor
// its headers, which exist for hard-float only).
extern "C" __attribute__((visibility("default"))) float get_providers(float value) { return value; }
#else
#include <json/value.h>

#include <cstdint>

// Not packed: 40 bytes, with padding after the time.
struct zelk_loop_t_b_Data_t {
  std::uint32_t id;
  float values[7];
  unsigned char time[7];
};
zelk_loop_t_b_Data_t record;

extern "C" __attribute__((visibility("default"))) int get_providers() {
  return Json::Value(static_cast<int>(sizeof record)).asInt();
}
#endif
