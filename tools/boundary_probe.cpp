// Every type the plug-in and its host process share, each named once, so
// that this file's debug information holds the layout of each and of all it
// reaches (members, bases, the types its operations take). The ABI check
// compiles it as the plug-in is compiled and as the host runtime is, and
// compares the two.
#include "bacnet_types.h"
#include "bao_setting.h"
#include "orv_bacnet_device.h"
#include "orv_controller.h"
#include "orv_socket_device.h"
#include "orv_vdevice.h"
#include "provider.h"
#include "provider_entry.h"
#include "rule_value.h"
#include "ttime.h"
#include "vdevice_interface.h"
#include "zelk_loop_t_b_data.h"

#ifdef ZELK_BOUNDARY_PROBE_FAULT
#include <sys/types.h>

#include <ctime>
// For the check's self-test: a shared type whose layout follows the C
// library's settings.
struct BoundaryFault {
  std::time_t when;
  off_t where;
};
#endif

struct BoundaryTypes {
  VDeviceInterface* vdevice_interface;
  OrvController* controller;
  OrvVDevice* vdevice;
  OrvSocketDevice* socket_device;
  OrvBacNetDevice* bacnet_device;
  Provider* provider;
  OrvSocketDeviceProvider* socket_device_provider;
  BAOSetting* ao_setting;
  rule_value* rule;
  TTime* time;
  zelk_loop_t_b_Data_t* record;
  BACnetObjectType object_type;
  BACNET_PROPERTY_ID property;
  GetProviders get_providers;
  decltype(&::get_ttime) pack_time;
#ifdef ZELK_BOUNDARY_PROBE_FAULT
  BoundaryFault* fault;
#endif
};

BoundaryTypes boundary_types{};
