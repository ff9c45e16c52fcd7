#pragma once

#include <memory>
#include <vector>

#include "provider.h"

// The one symbol a plug-in exports, looked up by name after dlopen.
inline constexpr char kGetProvidersSymbol[] = "get_providers";
using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();
