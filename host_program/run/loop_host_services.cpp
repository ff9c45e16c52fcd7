#include "host_program/run/loop_host_services.h"

#include "bacnet/client/peer_endpoint.h"
#include "host_program/binding/instance_bound_exchange.h"
#include "orv_vdevice.h"

namespace loophost {

LoopHostServices::LoopHostServices(bacnet::ClientSettings settings, std::shared_ptr<HistoryWriter> writer,
                                   ReportHandler on_report, HostCounters& counters,
                                   std::shared_ptr<MqttFeed> feed, BindingSettings binding)
    : BacnetIpServices(std::move(settings)),
      writer_(std::move(writer)),
      on_report_(std::move(on_report)),
      feed_(std::move(feed)),
      counters_(counters),
      binding_(std::move(binding)),
      link_(binding_.bbmd.empty() ? nullptr
                                  : std::make_shared<ForeignDeviceLink>(
                                        Settings().local_address, bacnet::PeerEndpoint(binding_.bbmd),
                                        binding_.bbmd_ttl_s, Settings().timeout)),
      points_(Settings(), writer_, labels_) {}

// Nothing sets the flag back, so closing is final.
void LoopHostServices::Close() { closed_ = true; }

// More than a query: each call after Close adds one to late_calls, so call it once for each item.
bool LoopHostServices::Open() {
  if (!closed_) return true;
  ++counters_.late_calls;
  return false;
}

std::unique_ptr<BacnetExchange> LoopHostServices::OpenBacnetExchange(const OrvVDevice& device) {
  // The exchange lives inside the device, and the device within these services' life.
  bacnet::ExchangeHooks hooks;
  const std::shared_ptr<const bacnet::ExchangeStop> stop = StopSwitchFor(device);
  hooks.stop = stop;
  hooks.on_read = [this, &device](const bacnet::ReadReport& report) {
    if (report.outcome != bacnet::ReadOutcome::kValue) ++counters_.failed_reads;
    if (counters_.health.For(device.DataId()).ReadEnded(report)) ++counters_.passes;
  };
  hooks.device_name = [&device] { return "device " + std::to_string(device.DataId()); };
  // The data id is the device's only from its Init on: asked at the request.
  return MakeInstanceBoundExchange(
      Settings(), binding_, std::move(hooks), link_,
      [this, &device, stop](const std::string& address) { points_.Read(device.DataId(), address, stop); });
}

LoopRecord LoopHostServices::Received(const OrvVDevice& device, const unsigned char* data,
                                      unsigned length) const {
  // One clock a device thread: it looks the zone's offset up once an hour, not once a record.
  thread_local LocalClock clock;
  return MakeLoopRecord(device.DataId(), device.DeviceType(), data, length, std::chrono::system_clock::now(),
                        clock, labels_.Of(device.DataId()));
}

void LoopHostServices::SendSP(const OrvVDevice& device, int data_type_id, const unsigned char* data,
                              unsigned int length, bool) {
  if (!Open()) return;
  ++counters_.reports;
  const LoopRecord record = Received(device, data, length);
  on_report_(record, data_type_id);
  if (feed_) feed_->Report(record, data_type_id);
}

void LoopHostServices::SaveDeviceHistory(const OrvVDevice& device, const unsigned char* data,
                                         unsigned int length) {
  if (!Open()) return;
  ++counters_.rounds;
  const LoopRecord record = Received(device, data, length);
  if (counters_.health.For(record.data_id).RoundDone(record)) ++counters_.passes;
  writer_->AddHistory(record);
}

void LoopHostServices::CheckThreshold(const OrvVDevice& device, const std::string& signal_id,
                                      const std::string& signal_name, float value, int kind) {
  AlarmEntry alarm;
  alarm.kind = "threshold";
  alarm.signal = signal_id;
  alarm.signal_name = signal_name;
  alarm.value = value;
  alarm.check_kind = kind;
  StoreAlarm(device, std::move(alarm));
}

void LoopHostServices::CheckThresholdBool(const OrvVDevice& device, int level, const std::string& key,
                                          const std::string& alarm_id, const std::string& value_text,
                                          const std::string& message, bool active, unsigned short kind) {
  AlarmEntry alarm;
  alarm.kind = "threshold_bool";
  alarm.signal = key;
  alarm.alarm_id = alarm_id;
  alarm.value_text = value_text;
  alarm.message = message;
  alarm.active = active ? 1 : 0;
  alarm.level = level;
  alarm.check_kind = kind;
  StoreAlarm(device, std::move(alarm));
}

void LoopHostServices::CheckAOReport(const OrvVDevice& device, const std::string& signal_id, float value) {
  AlarmEntry alarm;
  alarm.kind = "change_report";
  alarm.signal = signal_id;
  alarm.value = value;
  StoreAlarm(device, std::move(alarm));
}

void LoopHostServices::StoreAlarm(const OrvVDevice& device, AlarmEntry alarm) {
  if (!Open()) return;
  ++counters_.alarms;
  // The device's identity is filled in here, so the Check methods need not set it.
  alarm.data_id = device.DataId();
  alarm.model = device.DeviceType();
  // The feed comes first because the entry is moved into the writer next and can't be used after
  // that.
  if (feed_) feed_->Alarm(alarm);
  writer_->AddAlarm(std::move(alarm));
}

}  // namespace loophost
