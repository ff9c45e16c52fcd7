#pragma once

#include <string>

#include "host_program/log/host_message.h"

namespace loophost {

// The host side's BACnet lines, "bacnet: <text>", told through the logger
// as loophost's other messages are.
void TellBacnet(Priority priority, const std::string& text);

}  // namespace loophost
