#include "zelk_loop_t_b_provider.h"

#include <memory>
#include <type_traits>
#include <vector>

#include "provider_entry.h"
#include "zelk_loop_t_b.h"

zelk_loop_t_bProvider::~zelk_loop_t_bProvider() = default;

OrvSocketDevice* zelk_loop_t_bProvider::create() const { return new zelk_loop_t_b(); }

extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>> get_providers() {
  std::vector<std::shared_ptr<Provider>> providers;
  providers.push_back(std::make_shared<zelk_loop_t_bProvider>());
  return providers;
}

static_assert(std::is_same_v<decltype(&get_providers), GetProviders>,
              "the exported entry must have the type hosts look it up as");
