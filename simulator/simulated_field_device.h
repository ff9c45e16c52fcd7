#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bbmd_responder.h"
#include "device_responder.h"
#include "simulator_config.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// A BACnet/IP field device on its own thread: analog inputs answering
// ReadProperty of their value and description, Who-Is answered with I-Am,
// a minimal BBMD for foreign devices, and faults injected into its
// ReadProperty replies on command.
class SimulatedFieldDevice {
 public:
  enum class Fault {
    kDrop,
    kDelay,          // see DelayReplies
    kDuplicate,
    kTruncate,       // last octet cut, the BVLC length still consistent
    kCorrupt,        // last octet inverted
    kReject,         // Reject, reason other
    kAbort,          // Abort from the server, reason other
    kWrongInvokeId,  // the request's invoke id plus one
    kFromOtherPort,  // sent from a second socket
  };

  explicit SimulatedFieldDevice(SimulatorConfig config);
  ~SimulatedFieldDevice();
  SimulatedFieldDevice(const SimulatedFieldDevice&) = delete;
  SimulatedFieldDevice& operator=(const SimulatedFieldDevice&) = delete;

  // Binds and starts answering; a restart binds the port of the first start.
  // Throws std::runtime_error when the socket cannot be bound.
  void Start();
  // Stops answering and releases the port; queued delayed replies are dropped.
  void Stop();
  std::uint16_t Port() const { return port_.load(); }
  std::string Address() const;  // "host:port"

  // The next `replies` replies to ReadProperty of a present-value get the
  // fault; commands queue up.
  void InjectFault(Fault fault, unsigned replies = 1);
  void DelayReplies(std::chrono::milliseconds delay, unsigned replies = 1);

  // Register-Foreign-Device requests answered so far, accepted or refused.
  std::size_t RegistrationRequests() const { return registration_requests_.load(); }

 private:
  struct FaultCommand {
    Fault fault;
    unsigned replies;
    std::chrono::milliseconds delay;
  };
  struct Outgoing {
    std::chrono::steady_clock::time_point due;
    Endpoint to;
    Bytes datagram;  // whole
    bool from_other_port;
  };

  void Run();
  void Handle(const Datagram& request);
  void Respond(const Endpoint& from, const Bytes& datagram);
  std::optional<FaultCommand> TakeFault();
  std::optional<FaultCommand> RandomFault();
  void SendDue();

  const SimulatorConfig config_;
  const std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
  std::atomic<std::uint16_t> port_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> registration_requests_{0};
  std::thread thread_;

  std::mutex faults_mutex_;  // guards faults_: commands come from threads other than the device's
  std::deque<FaultCommand> faults_;

  // Used by the device thread only while it runs.
  DeviceResponder responder_;
  BbmdResponder bbmd_;
  std::unique_ptr<UdpTransport> socket_;
  std::unique_ptr<UdpTransport> other_socket_;
  std::unique_ptr<UdpTransport> broadcast_socket_;
  std::vector<Outgoing> outgoing_;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace bacnet
