/*
 * Defines the destructors of the two provider base classes.
 */
#include "provider.h"

Provider::~Provider() = default;
OrvSocketDeviceProvider::~OrvSocketDeviceProvider() = default;
