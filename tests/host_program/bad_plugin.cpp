// Plug-ins that load but cannot serve, one kind per build of this file.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

class Provider;

#if defined(BAD_PLUGIN_NO_PROVIDER)
extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>> get_providers() {
  return {};
}
#elif defined(BAD_PLUGIN_THROWS)
extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>> get_providers() {
  throw std::runtime_error("no licence");
}
#elif defined(BAD_PLUGIN_HANGS)
extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>> get_providers() {
  std::fputs("get_providers waits for ever\n", stderr);
  std::fflush(stderr);
  for (;;) pause();
}
#else
// No get_providers at all.
extern "C" __attribute__((visibility("default"))) int plugin_version() { return 1; }
#endif
