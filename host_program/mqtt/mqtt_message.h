#pragma once

#include <string>

namespace loophost {

// One message for the broker.
struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

}  // namespace loophost
