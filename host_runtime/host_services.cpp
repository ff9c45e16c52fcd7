#include "host_services.h"

#include <mutex>

BacnetExchange::~BacnetExchange() = default;

namespace {

// Refuses each send, so a device without a real exchange sees a failed request instead of a null
// pointer.
class SilentExchange final : public BacnetExchange {
 public:
  bool SendReadProperty(const std::string&, const ReadPropertyRequest&) override { return false; }
  std::optional<float> ReceiveValue() override { return std::nullopt; }
};

// Guards the installed services, which each device takes as it is built.
std::mutex installed_mutex;
std::shared_ptr<HostServices>& Installed() {
  // Built on the first call, even one made during another file's static initialisation.
  static std::shared_ptr<HostServices> installed = std::make_shared<HostServices>();
  return installed;
}

}  // namespace

HostServices::~HostServices() = default;

std::unique_ptr<BacnetExchange> HostServices::OpenBacnetExchange(const OrvVDevice&) {
  return std::make_unique<SilentExchange>();
}
void HostServices::SendSP(const OrvVDevice&, int, const unsigned char*, unsigned int, bool) {}
void HostServices::Reset(const OrvVDevice&) {}
int HostServices::InitSetting(const OrvVDevice&, const Json::Value&) { return 1; }
void HostServices::CheckThreshold(const OrvVDevice&, const std::string&, const std::string&,
                                  float, int) {}
void HostServices::CheckThresholdBool(const OrvVDevice&, int, const std::string&,
                                      const std::string&, const std::string&,
                                      const std::string&, bool, unsigned short) {}
void HostServices::CheckAOReport(const OrvVDevice&, const std::string&, float) {}
bool HostServices::DoBatchCheckThreshold(const OrvVDevice&, const std::vector<rule_value>&) {
  return false;
}
void HostServices::SaveDeviceHistory(const OrvVDevice&, const unsigned char*, unsigned int) {}

void InstallHostServices(std::shared_ptr<HostServices> services) {
  // Replaced here so that Installed() does not come to hold null and callers can use it unchecked.
  if (!services) services = std::make_shared<HostServices>();
  std::lock_guard<std::mutex> lock(installed_mutex);
  Installed() = std::move(services);
}

std::shared_ptr<HostServices> InstalledHostServices() {
  std::lock_guard<std::mutex> lock(installed_mutex);
  return Installed();
}
