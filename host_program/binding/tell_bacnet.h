#pragma once

#include <string>

#include "host_program/log/host_message.h"

namespace loophost {

// The host side's BACnet lines, "bacnet: <text>": each one write on
// standard output, the priority not shown there.
void TellBacnet(Priority priority, const std::string& text);

}  // namespace loophost
