#include "zelk_loop_t_b_provider.h"

#include <memory>
#include <vector>

#include "zelk_loop_t_b.h"

zelk_loop_t_bProvider::~zelk_loop_t_bProvider() = default;

OrvSocketDevice* zelk_loop_t_bProvider::create() const { return new zelk_loop_t_b(); }

extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>>
get_providers() {
  std::vector<std::shared_ptr<Provider>> providers;
  providers.push_back(std::make_shared<zelk_loop_t_bProvider>());
  return providers;
}
