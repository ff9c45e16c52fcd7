// How many loop devices one host process can hold: loads the plug-in as a
// host does and creates devices, each started with InitSetting (which starts
// its sampling thread), until a thread cannot be created. Every device samples
// a peer that always answers, so each thread runs real passes and rounds.
//
//   device_capacity PLUGIN [--stack-kib N] [--limit N] [--hold-seconds N]
//
// --stack-kib sets the default thread stack size with
// pthread_setattr_default_np, as a host can do at start; without it the
// default comes from RLIMIT_STACK (ulimit -s) as glibc reads it at start.
// --limit stops early (default 8000) so a machine's thread table is not
// exhausted for other processes. --hold-seconds keeps the devices sampling
// that long before they are destroyed, to see a stack size survive passes.

#include <dlfcn.h>
#include <json/value.h>
#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host_services.h"
#include "orv_bacnet_device.h"
#include "provider_entry.h"

namespace {

class AnsweringExchange : public BacnetExchange {
 public:
  bool SendReadProperty(const std::string&, const ReadPropertyRequest&) override { return true; }
  std::optional<float> ReceiveValue() override { return 21.5f; }
};

class AnsweringHost : public HostServices {
 public:
  std::unique_ptr<BacnetExchange> OpenBacnetExchange(const OrvVDevice&) override {
    return std::make_unique<AnsweringExchange>();
  }
};

// Thousands of devices log every five seconds; the count is what matters.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::size_t DefaultStackBytes() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PLUGIN [--stack-kib N] [--limit N] [--hold-seconds N]\n", argv[0]);
    return 2;
  }
  const std::string plugin = argv[1];
  unsigned long stack_kib = 0;
  unsigned long limit = 8000;
  unsigned long hold_seconds = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--stack-kib")
      stack_kib = value;
    else if (option == "--limit")
      limit = value;
    else if (option == "--hold-seconds")
      hold_seconds = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }

  if (stack_kib != 0) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const int set = pthread_attr_setstacksize(&attr, stack_kib * 1024);
    const int installed = set == 0 ? pthread_setattr_default_np(&attr) : set;
    pthread_attr_destroy(&attr);
    if (installed != 0) {
      std::fprintf(stderr, "cannot set a %lu KiB default stack: %s\n", stack_kib, std::strerror(installed));
      return 1;
    }
  }
  rlimit stack_limit{};
  getrlimit(RLIMIT_STACK, &stack_limit);
  std::printf("address bits: %zu, RLIMIT_STACK soft: %s, default thread stack: %zu KiB\n", sizeof(void*) * 8,
              stack_limit.rlim_cur == RLIM_INFINITY
                  ? "unlimited"
                  : (std::to_string(stack_limit.rlim_cur / 1024) + " KiB").c_str(),
              DefaultStackBytes() / 1024);
  std::fflush(stdout);

  void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const auto entry = reinterpret_cast<GetProviders>(dlsym(library, kGetProvidersSymbol));
  if (!entry) {
    std::fprintf(stderr, "no get_providers in %s\n", plugin.c_str());
    return 1;
  }
  auto providers = entry();
  const auto* provider = dynamic_cast<const OrvSocketDeviceProvider*>(providers.at(0).get());
  if (!provider) {
    std::fprintf(stderr, "no socket device provider in %s\n", plugin.c_str());
    return 1;
  }

  InstallHostServices(std::make_shared<AnsweringHost>());
  NullBuffer null_buffer;
  std::streambuf* const console = std::cout.rdbuf(&null_buffer);

  Json::Value settings(Json::objectValue);
  settings["appSetting"]["b_mode"] = 0;  // no tables, no files to read
  std::vector<std::unique_ptr<OrvBacNetDevice>> devices;
  std::string stopped_by = "the limit";
  while (devices.size() < limit) {
    // Every step of the host's chain is single inheritance.
    std::unique_ptr<OrvBacNetDevice> device(static_cast<OrvBacNetDevice*>(provider->create()));
    device->data_id = 1000u + static_cast<unsigned>(devices.size());
    device->peer_address = "127.0.0.1:47808";
    try {
      device->InitSetting(settings);
    } catch (const std::system_error& error) {
      stopped_by = std::string("thread creation failed: ") + error.what();
      break;
    }
    devices.push_back(std::move(device));
  }

  // stdio, not std::cout: the device threads still write to the latter.
  std::printf("devices: %zu (stopped by %s)\n", devices.size(), stopped_by.c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(hold_seconds));
  devices.clear();  // each destructor stops and joins its thread
  std::cout.rdbuf(console);
  InstallHostServices(nullptr);
  providers.clear();  // their code lives in the library
  dlclose(library);
  return 0;
}
