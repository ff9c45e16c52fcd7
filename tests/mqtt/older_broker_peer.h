#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "joining_thread.h"
#include "loopback_listener.h"

namespace loophost {

// Stands in for a broker that speaks MQTT 3.1.1 only, as far as its
// CONNACK: no MQTT is spoken beyond it. A CONNECT of another protocol level
// is refused, with the 3.1.1 CONNACK "unacceptable protocol version" or by
// closing the connection; a 3.1.1 one is accepted. The first accepted
// session is closed once its first packet comes, so that a reconnect
// follows; later ones stay open, unanswered. On 127.0.0.1.
class OlderBrokerPeer {
 public:
  enum class Refusal { kConnack, kClose };

  explicit OlderBrokerPeer(Refusal refusal);
  ~OlderBrokerPeer();
  OlderBrokerPeer(const OlderBrokerPeer&) = delete;
  OlderBrokerPeer& operator=(const OlderBrokerPeer&) = delete;

  std::string Uri() const;
  std::vector<int> Levels() const;  // each CONNECT's protocol level, in order

 private:
  void Serve();
  void Answer(int connection);

  const Refusal refusal_;
  const LoopbackListener listener_{8};
  std::vector<int> open_;  // the sessions kept open; the serving thread's own
  bool closed_one_ = false;
  mutable std::mutex mutex_;
  std::vector<int> levels_;
  std::atomic<bool> stop_{false};
  JoiningThread thread_;
};

}  // namespace loophost
