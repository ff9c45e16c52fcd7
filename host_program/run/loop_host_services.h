#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bacnet/host_adapter/bacnet_ip_services.h"
#include "host_program/config/binding_settings.h"
#include "host_program/health/host_counters.h"
#include "host_program/history/history_writer.h"
#include "host_program/mqtt/mqtt_feed.h"
#include "host_program/binding/foreign_device_link.h"
#include "host_program/binding/point_reader.h"
#include "host_program/record/loop_record.h"
#include "host_program/record/point_labels.h"

namespace loophost {

// One live report: the record and its data type id.
using ReportHandler = std::function<void(const LoopRecord& record, int data_type_id)>;

// The host's services: BACnet/IP from the client library; live reports to a
// handler; history, alarms and change reports to the writer, which stores
// them on its own thread; reports, alarms and change reports also to the
// MQTT feed when there is one (it publishes on its own threads). Once closed, calls are dropped and counted as late.
// Every read and round is counted in the device's health, found by its
// data id. A peer may be "device:INSTANCE", found as `binding` says; with a
// BBMD there, these services register with it from their construction on
// (which throws std::runtime_error when its socket cannot be had). Once a
// device's exchange knows where its peer is, and again when it moves, the
// names and units of its inputs are read beside its passes (PointReader)
// and stored as points; from then on the records of its reports and
// rounds carry them. Each record is decoded once, where it comes, for
// every sink.
class LoopHostServices final : public bacnet::BacnetIpServices {
 public:
  LoopHostServices(bacnet::ClientSettings settings, std::shared_ptr<HistoryWriter> writer,
                   ReportHandler on_report, HostCounters& counters,
                   std::shared_ptr<MqttFeed> feed = nullptr, BindingSettings binding = {});

  void Close();

  std::unique_ptr<BacnetExchange> OpenBacnetExchange(const OrvVDevice& device) override;
  void SendSP(const OrvVDevice& device, int data_type_id, const unsigned char* data,
              unsigned int length, bool immediate) override;
  void SaveDeviceHistory(const OrvVDevice& device, const unsigned char* data,
                         unsigned int length) override;
  void CheckThreshold(const OrvVDevice& device, const std::string& signal_id,
                      const std::string& signal_name, float value, int kind) override;
  void CheckThresholdBool(const OrvVDevice& device, int level, const std::string& key,
                          const std::string& alarm_id, const std::string& value_text,
                          const std::string& message, bool active, unsigned short kind) override;
  void CheckAOReport(const OrvVDevice& device, const std::string& signal_id, float value) override;

 private:
  bool Open();
  LoopRecord Received(const OrvVDevice& device, const unsigned char* data, unsigned length) const;
  void StoreAlarm(const OrvVDevice& device, AlarmEntry alarm);

  std::shared_ptr<HistoryWriter> writer_;
  ReportHandler on_report_;
  std::shared_ptr<MqttFeed> feed_;
  HostCounters& counters_;
  const BindingSettings binding_;
  const std::shared_ptr<ForeignDeviceLink> link_;  // with binding_.bbmd only
  LabelRegistry labels_;  // as the point reader read them
  // Goes first: its readings end before the writer and the counters go.
  PointReader points_;
  std::atomic<bool> closed_{false};
};

}  // namespace loophost
