#include "host_program/binding/tell_bacnet.h"

#include "host_program/log/log_sink.h"

namespace loophost {

void TellBacnet(Priority priority, const std::string& text) { Log(priority, "bacnet: " + text); }

}  // namespace loophost
