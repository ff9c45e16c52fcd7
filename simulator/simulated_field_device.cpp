#include "simulated_field_device.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/message.h"
#include "bacnet/transport/broadcast_udp.h"
#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {
namespace {

// How often the device thread looks at its stop request.
constexpr std::chrono::milliseconds kTick(20);

// Failures to resolve and to open end in the same exception, with whichever error text applies, so
// a returned socket is never null.
std::unique_ptr<UdpTransport> Bind(const std::string& host, std::uint16_t port) {
  const Decoded<Endpoint> local = ResolveEndpoint(host, port);
  std::string error = local ? "" : local.error();
  std::unique_ptr<UdpTransport> socket = local ? OpenUdpTransport(local.value(), error) : nullptr;
  if (!socket)
    throw std::runtime_error("cannot bind UDP " + host + ":" + std::to_string(port) + ": " + error);
  return socket;
}

std::unique_ptr<UdpTransport> BindBroadcast(const std::string& host, std::uint16_t port) {
  const Decoded<Endpoint> local = ResolveEndpoint(host, port);
  std::string error = local ? "" : local.error();
  std::unique_ptr<UdpTransport> socket =
      local ? OpenBroadcastUdpTransport(local.value(), SharedPort::kYes, error) : nullptr;
  if (!socket)
    throw std::runtime_error("cannot bind UDP broadcast " + host + ":" + std::to_string(port) + ": " + error);
  return socket;
}

// Every reply to a confirmed request carries the invoke id in its second octet.
constexpr std::size_t kInvokeIdOctet = 1;

}  // namespace

SimulatedFieldDevice::SimulatedFieldDevice(SimulatorConfig config)
    : config_(std::move(config)),
      responder_(config_),
      bbmd_(config_.refuse_foreign_devices, config_.forwarded_devices) {}

// Destroying a std::thread that is still joinable would end the program.
SimulatedFieldDevice::~SimulatedFieldDevice() { Stop(); }

void SimulatedFieldDevice::Start() {
  if (thread_.joinable()) return;
  // Stop leaves port_ as it is, so a restart finds the port of the first start here even when the
  // configured one is 0.
  const std::uint16_t port = port_.load() != 0 ? port_.load() : config_.port;
  socket_ = Bind(config_.bind_address, port);
  other_socket_ = Bind(config_.bind_address, 0);
  // The real port is known only after binding, and the broadcast socket below must listen on that
  // same one.
  port_ = socket_->LocalEndpoint().port;
  if (!config_.broadcast_address.empty())
    broadcast_socket_ = BindBroadcast(config_.broadcast_address, port_.load());
  // Cleared before the thread exists; after an earlier Stop, Run would otherwise return at once.
  stop_ = false;
  thread_ = std::thread(&SimulatedFieldDevice::Run, this);
}

void SimulatedFieldDevice::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  // The sockets and the queue are in use until the thread has ended, so they are released after
  // the join. Fault commands not yet used up stay queued for the next start.
  thread_.join();
  socket_.reset();
  other_socket_.reset();
  broadcast_socket_.reset();
  outgoing_.clear();
}

// Before the first Start the port reads 0, even if the configuration names one.
std::string SimulatedFieldDevice::Address() const {
  return config_.bind_address + ":" + std::to_string(Port());
}

void SimulatedFieldDevice::InjectFault(Fault fault, unsigned replies) {
  // A command for no replies must not enter the queue: TakeFault would count the unsigned 0 down
  // to its largest value and hardly ever get past it.
  if (replies == 0) return;
  std::lock_guard<std::mutex> lock(faults_mutex_);
  faults_.push_back(FaultCommand{fault, replies, std::chrono::milliseconds(0)});
}

void SimulatedFieldDevice::DelayReplies(std::chrono::milliseconds delay, unsigned replies) {
  if (replies == 0) return;
  std::lock_guard<std::mutex> lock(faults_mutex_);
  faults_.push_back(FaultCommand{Fault::kDelay, replies, delay});
}

// Counts the front command down and removes it when used up. With kDrop for 2 replies and then
// kDelay for 1 queued, the first two replies are dropped and the third is delayed.
std::optional<SimulatedFieldDevice::FaultCommand> SimulatedFieldDevice::TakeFault() {
  std::lock_guard<std::mutex> lock(faults_mutex_);
  if (faults_.empty()) return std::nullopt;
  const FaultCommand taken = faults_.front();
  if (--faults_.front().replies == 0) faults_.pop_front();
  return taken;
}

std::optional<SimulatedFieldDevice::FaultCommand> SimulatedFieldDevice::RandomFault() {
  const RandomFaults& shares = config_.random_faults;
  if (!shares.Any()) return std::nullopt;
  // One draw decides among all kinds, so a reply gets one fault at most. With late=1 and
  // duplicate=2, a draw of 0.4 is late; 2.5 becomes 1.5 after the first slice and is a duplicate;
  // 50 passes every slice and leaves the reply alone.
  double draw = std::uniform_real_distribution<double>(0, 100)(random_);
  const std::pair<double, Fault> choices[] = {{shares.late, Fault::kDelay},
                                              {shares.duplicate, Fault::kDuplicate},
                                              {shares.corrupt, Fault::kCorrupt},
                                              {shares.foreign, Fault::kFromOtherPort}};
  for (const auto& choice : choices) {
    if (draw < choice.first) return FaultCommand{choice.second, 1, shares.late_by};
    draw -= choice.first;
  }
  return std::nullopt;
}

void SimulatedFieldDevice::Run() {
  while (!stop_.load()) {
    auto deadline = std::chrono::steady_clock::now() + kTick;
    for (const Outgoing& reply : outgoing_) deadline = std::min(deadline, reply.due);
    if (broadcast_socket_) {
      if (const std::optional<Datagram> broadcast = broadcast_socket_->ReceiveQueued()) Handle(*broadcast);
    }
    const std::optional<Datagram> request = socket_->ReceiveUntil(deadline);
    if (request) Handle(*request);
    SendDue();
  }
}

void SimulatedFieldDevice::Handle(const Datagram& request) {
  const auto now = std::chrono::steady_clock::now();
  const Endpoint self = socket_->LocalEndpoint();
  const std::optional<BbmdResponder::Answer> bbmd = bbmd_.Handle(
      request.bytes.data(), request.bytes.size(), BipAddress{request.from.address, request.from.port},
      BipAddress{self.address, self.port}, now);
  if (!bbmd) return Respond(request.from, request.bytes);
  if (request.bytes.size() > 1 &&
      request.bytes[1] == static_cast<std::uint8_t>(BvlcFunction::kRegisterForeignDevice))
    ++registration_requests_;
  for (const Bytes& reply : bbmd->replies) outgoing_.push_back(Outgoing{now, request.from, reply, false});
  if (bbmd->broadcast) Respond(request.from, *bbmd->broadcast);
}

void SimulatedFieldDevice::Respond(const Endpoint& from, const Bytes& datagram) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - created_;
  std::optional<DeviceResponder::Reply> reply =
      responder_.Answer(datagram.data(), datagram.size(), elapsed.count());
  if (!reply) return;
  // Injected faults hit the values a pass reads, not a host's reads of names
  // and units beside it, whose order against the pass's no test can fix.
  std::optional<FaultCommand> fault = reply->of_present_value ? TakeFault() : std::nullopt;
  if (!fault && reply->to_confirmed_request) fault = RandomFault();
  Bytes& apdu = reply->apdu;
  auto due = std::chrono::steady_clock::now();
  unsigned copies = 1;
  if (fault) {
    switch (fault->fault) {
      case Fault::kDrop: return;
      case Fault::kDelay: due += fault->delay; break;
      case Fault::kDuplicate: copies = 2; break;
      case Fault::kTruncate: apdu.pop_back(); break;
      case Fault::kCorrupt: apdu.back() = static_cast<std::uint8_t>(~apdu.back()); break;
      case Fault::kReject: apdu = EncodeReject(reply->invoke_id, kRejectOther); break;
      case Fault::kAbort: apdu = EncodeAbort(reply->invoke_id, kAbortOther); break;
      case Fault::kWrongInvokeId:
        apdu[kInvokeIdOctet] = static_cast<std::uint8_t>(reply->invoke_id + 1);
        break;
      case Fault::kFromOtherPort: break;
    }
  }
  const bool from_other_port = fault && fault->fault == Fault::kFromOtherPort;
  for (unsigned i = 0; i < copies; ++i)
    outgoing_.push_back(Outgoing{due, from, EncodeUnicastMessage(false, apdu), from_other_port});
}

void SimulatedFieldDevice::SendDue() {
  const auto now = std::chrono::steady_clock::now();
  // The stable order keeps replies due together in the order they were queued, while one that is
  // not due yet is overtaken: with A due in a second and B due now, B is sent and erased and A
  // stays.
  auto due_end = std::stable_partition(outgoing_.begin(), outgoing_.end(),
                                       [now](const Outgoing& reply) { return reply.due <= now; });
  for (auto reply = outgoing_.begin(); reply != due_end; ++reply) {
    std::string ignored;  // a lost reply is what a field device's peer must survive anyway
    (reply->from_other_port ? other_socket_ : socket_)->SendTo(reply->to, reply->datagram, ignored);
  }
  outgoing_.erase(outgoing_.begin(), due_end);
}

}  // namespace bacnet
