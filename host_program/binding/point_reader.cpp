#include "host_program/binding/point_reader.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/types.h"
#include "bacnet/host_adapter/exchange_hooks.h"
#include "bacnet/transport/name_lookup.h"
#include "bacnet/transport/udp_endpoint.h"
#include "host_program/commission/input_probe.h"
#include "bacnet/client/peer_endpoint.h"
#include "host_program/record/record_decoding.h"

namespace loophost {
namespace {

std::vector<std::uint32_t> LoopInputs() {
  std::vector<std::uint32_t> inputs;
  for (unsigned k = 0; k < kValueCount; ++k) inputs.push_back(InputInstance(k));
  return inputs;
}

// The address, looked up within the bound of one read; a stop ends the wait.
bacnet::Endpoint Resolve(const std::string& address, std::chrono::steady_clock::time_point deadline,
                         const bacnet::ExchangeStop& stop) {
  const std::optional<bacnet::HostPort> parts = bacnet::SplitHostPort(address, bacnet::kDefaultPort);
  if (!parts) throw std::runtime_error("not a host:port address");
  bacnet::NameLookup lookup(parts->host, parts->port, {});
  const std::optional<bacnet::Decoded<bacnet::Endpoint>> found = lookup.WaitUntil(deadline, stop.WakeFd());
  if (!found) throw std::runtime_error(stop.Raised() ? "stopped" : "the name's lookup took too long");
  if (!*found) throw std::runtime_error(found->error());
  return found->value();
}

}  // namespace

PointReader::PointReader(bacnet::ClientSettings settings, std::shared_ptr<HistoryWriter> writer,
                         LabelRegistry& labels, unsigned threads)
    : settings_(std::move(settings)),
      writer_(std::move(writer)),
      labels_(labels),
      thread_count_(std::max(threads, 1u)) {}

PointReader::~PointReader() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& stop : running_) stop->Raise();
    queue_.clear();
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void PointReader::Read(unsigned data_id, const std::string& address,
                       const std::shared_ptr<const bacnet::ExchangeStop>& device_stop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                     [&](const Job& job) { return job.data_id == data_id; });
    if (queued != queue_.end()) {
      queued->address = address;
      queued->device_stop = device_stop;
      return;
    }
    queue_.push_back({data_id, address, device_stop});
    // Started with the first reading: services that never read start none.
    while (threads_.size() < thread_count_) threads_.emplace_back(&PointReader::Run, this);
  }
  wake_.notify_one();
}

void PointReader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Job job = std::move(queue_.front());
    queue_.pop_front();
    std::shared_ptr<const bacnet::ExchangeStop> device_stop = job.device_stop.lock();
    if (!device_stop || device_stop->Raised()) continue;  // the device is gone or going
    // Made under the lock, so the destructor finds every reading's own stop.
    const auto stop = std::make_shared<bacnet::ExchangeStop>();
    running_.push_back(stop);
    lock.unlock();
    device_stop->Lead(stop);
    device_stop.reset();  // its device's life is the device's own
    ReadPoints(job, stop);
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), stop));
  }
}

void PointReader::ReadPoints(const Job& job, const std::shared_ptr<bacnet::ExchangeStop>& stop) {
  bacnet::ExchangeHooks hooks;
  hooks.device_name = [&job] { return "device " + std::to_string(job.data_id); };
  const auto deadline = settings_.Timing().Deadline();
  std::optional<std::vector<InputLabel>> labels;
  try {
    const bacnet::Endpoint peer = Resolve(job.address, deadline, *stop);
    const std::unique_ptr<bacnet::UdpTransport> socket =
        bacnet::OpenCommissioningSocket(settings_.local_address, peer, stop);
    bacnet::PropertyClient client(*socket, peer, settings_.Timing(), stop);
    labels = ReadInputLabels(client, LoopInputs());
  } catch (const std::runtime_error& error) {
    hooks.Log(job.address, std::string("names and units not read: ") + error.what());
    return;
  }
  if (stop->Raised()) return;  // its stop, not the device's silence
  if (!labels) {
    hooks.Log(job.address, "names and units not read: no answer");
    return;
  }
  const std::int64_t now = std::time(nullptr);
  unsigned read = 0;
  auto known = std::make_shared<PointLabels>();
  // Every input answered: one that told neither gets a point without
  // either, replacing what an earlier reading (perhaps of another device
  // at this data id) left.
  // The inputs were asked in element order.
  for (std::size_t k = 0; k < labels->size() && k < known->size(); ++k) {
    const InputLabel& label = (*labels)[k];
    if (label.name || label.units) ++read;
    (*known)[k] = {label.name.value_or(""), label.units ? bacnet::UnitsName(*label.units) : "", label.units};
    PointEntry point;
    point.data_id = job.data_id;
    point.input = label.instance;
    point.name = label.name;
    if (label.units) {
      point.unit = bacnet::UnitsName(*label.units);
      point.unit_number = label.units;
    }
    point.read_seconds = now;
    writer_->AddPoint(std::move(point));
  }
  labels_.Put(job.data_id, std::move(known));
  hooks.Log(job.address, "names and units of " + std::to_string(read) + " of " +
                             std::to_string(labels->size()) + " inputs read");
}

}  // namespace loophost
