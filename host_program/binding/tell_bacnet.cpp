#include "host_program/binding/tell_bacnet.h"

#include <iostream>

namespace loophost {

void TellBacnet(Priority, const std::string& text) {
  // One write with its newline, so concurrent lines never mix.
  std::cout << ("bacnet: " + text + '\n') << std::flush;
}

}  // namespace loophost
