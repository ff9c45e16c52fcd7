#include "host_program/health/status_file.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "host_program/log/host_message.h"
#include "host_program/text/float_text.h"
#include "replace_file.h"

namespace loophost {
namespace {

// Label values stand in double quotes, so a quote or backslash gets a backslash in front and a
// line break becomes the two characters \n. Without this a model name could end its label or its
// line early.
std::string LabelValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

// Fifteen significant digits are what a double holds reliably; a Unix time with ten digits before
// the point keeps five after it.
std::string Number(double value) { return SignificantText(value, 15); }

// As the exposition format spells the values that are no numbers.
std::string Gauge(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return Number(value);
}

// Appends to one string: a file of 10,000 devices is some 35 MB.
class Exposition {
 public:
  void Family(const std::string& name, const char* type, const char* help) {
    out_ += "# HELP " + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
  }
  void Sample(const std::string& name, const std::string& labels, const std::string& value) {
    out_ += name;
    if (!labels.empty()) {
      out_ += '{';
      out_ += labels;
      out_ += '}';
    }
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }
  std::string Text() { return std::move(out_); }

 private:
  std::string out_;
};

using Snapshots = std::vector<DeviceHealth::Snapshot>;

std::string DeviceLabels(const DeviceHealth::Snapshot& device) {
  return "data_id=\"" + std::to_string(device.data_id) + "\",model=\"" + LabelValue(device.model) + "\"";
}

void PerDevice(Exposition& out, const Snapshots& devices, const std::string& name, const char* type,
               const char* help, const std::function<std::string(const DeviceHealth::Snapshot&)>& value) {
  out.Family(name, type, help);
  for (const DeviceHealth::Snapshot& device : devices) out.Sample(name, DeviceLabels(device), value(device));
}

// The snapshot counts each pass in one bucket, while the format wants running totals. Passes of
// 0.0004, 0.0015 and 70 s give 1 at le 0.0005, still 1 at 0.001, 2 from 0.002 up to 60, and 3 at
// +Inf.
void PassHistogram(Exposition& out, const Snapshots& devices) {
  const std::string name = "loophost_device_pass_duration_seconds";
  out.Family(name, "histogram", "Time a pass spent in its reads, to its round or failed read.");
  for (const DeviceHealth::Snapshot& device : devices) {
    const std::string labels = DeviceLabels(device);
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < device.pass_buckets.size(); ++i) {
      cumulative += device.pass_buckets[i];
      // There is one bucket more than there are bounds, so the last index must not be looked up in
      // kPassSecondsBounds.
      const std::string bound = i < kPassSecondsBounds.size() ? Number(kPassSecondsBounds[i]) : "+Inf";
      out.Sample(name + "_bucket", labels + ",le=\"" + bound + "\"", std::to_string(cumulative));
    }
    out.Sample(name + "_sum", labels, Number(device.pass_seconds_sum));
    // After the loop the running total covers all buckets, so the count equals the +Inf bucket, as
    // the format requires.
    out.Sample(name + "_count", labels, std::to_string(cumulative));
  }
}

// Seven samples a device: its labels are escaped at each write, which for
// 10,000 devices stays a few milliseconds of the 5 s between writes.
void InputValues(Exposition& out, const Snapshots& devices) {
  const std::string name = "loophost_input_value";
  out.Family(name, "gauge",
             "The input's value in the last round, in its unit; NaN before the first or when unread.");
  for (const DeviceHealth::Snapshot& device : devices) {
    const std::string data_id = "data_id=\"" + std::to_string(device.data_id) + "\",input=\"";
    for (unsigned k = 0; k < kValueCount; ++k) {
      const PointLabel* label = device.labels ? &(*device.labels)[k] : nullptr;
      out.Sample(name,
                 data_id + std::to_string(InputInstance(k)) + "\",name=\"" +
                     (label ? LabelValue(label->name) : "") + "\",unit=\"" +
                     (label ? LabelValue(label->unit) : "") + '"',
                 Gauge(device.values ? (*device.values)[k] : NAN));
    }
  }
}

void MqttFamilies(Exposition& out, const MqttCounters& mqtt) {
  const auto counter = [&out](const char* name, const char* help, std::uint64_t value) {
    out.Family(name, "counter", help);
    out.Sample(name, "", std::to_string(value));
  };
  counter("loophost_mqtt_published_total", "MQTT messages handed to a session (a resend counts again).",
          mqtt.published);
  counter("loophost_mqtt_acknowledged_total", "MQTT messages the broker acknowledged (QoS 0: written).",
          mqtt.acknowledged);
  counter("loophost_mqtt_dropped_total",
          "MQTT messages lost: a full queue, refused by the broker, or unsent at the stop.", mqtt.dropped);
  counter("loophost_mqtt_connections_total", "MQTT sessions the broker accepted.", mqtt.connections);
  counter("loophost_mqtt_failed_connects_total", "MQTT connection attempts that failed.",
          mqtt.failed_connects);
  out.Family("loophost_mqtt_connected", "gauge", "1 while a session with the MQTT broker is up.");
  out.Sample("loophost_mqtt_connected", "", mqtt.connected ? "1" : "0");
}

}  // namespace

std::string StatusText(const HostCounters& counters) {
  const Snapshots devices = counters.health.Take();
  Exposition out;
  out.Family("loophost_build_info", "gauge", "Always 1: the version of loophost writing the file.");
  out.Sample("loophost_build_info", "version=\"" + LabelValue(ZELK_VERSION) + '"', "1");
  out.Family("loophost_passes_total", "counter", "Sampling passes begun, all devices.");
  out.Sample("loophost_passes_total", "", std::to_string(counters.passes));
  out.Family("loophost_rounds_total", "counter", "Rounds (history entries handed over), all devices.");
  out.Sample("loophost_rounds_total", "", std::to_string(counters.rounds));
  out.Family("loophost_failed_reads_total", "counter", "BACnet reads not sent or not answered, all devices.");
  out.Sample("loophost_failed_reads_total", "", std::to_string(counters.failed_reads));
  out.Family("loophost_history_deleted_total", "counter",
             "History entries deleted once older than history_keep_raw.");
  out.Sample("loophost_history_deleted_total", "", std::to_string(counters.history_deleted));
  out.Family("loophost_summaries_deleted_total", "counter",
             "Minute and hour summaries deleted once older than history_keep_minute_summaries or "
             "history_keep_summaries.");
  out.Sample("loophost_summaries_deleted_total", "", std::to_string(counters.summaries_deleted));
  out.Family("loophost_history_lost_total", "counter",
             "Entries that did not reach the history database: refused by it, or by a full queue (a full "
             "disk, a lost server).");
  out.Sample("loophost_history_lost_total", "", std::to_string(LostEntries(counters)));

  const auto count = [](std::uint64_t DeviceHealth::Snapshot::*member) {
    return [member](const DeviceHealth::Snapshot& device) { return std::to_string(device.*member); };
  };
  PerDevice(out, devices, "loophost_device_reads_total", "counter", "ReadProperty reads ended.",
            count(&DeviceHealth::Snapshot::reads));
  out.Family("loophost_device_failed_reads_total", "counter", "Failed reads by cause.");
  for (const DeviceHealth::Snapshot& device : devices)
    for (std::size_t cause = 0; cause < kReadFailureCount; ++cause)
      out.Sample("loophost_device_failed_reads_total",
                 DeviceLabels(device) + ",cause=\"" + CauseName(static_cast<ReadFailure>(cause)) + "\"",
                 std::to_string(device.failed[cause]));
  PerDevice(out, devices, "loophost_device_retries_total", "counter", "Requests sent again after a timeout.",
            count(&DeviceHealth::Snapshot::retries));
  PerDevice(out, devices, "loophost_device_skipped_datagrams_total", "counter",
            "Datagrams that answered no outstanding request (stale, duplicate, foreign, malformed).",
            count(&DeviceHealth::Snapshot::skipped));
  PerDevice(out, devices, "loophost_device_rounds_total", "counter", "Rounds handed over.",
            count(&DeviceHealth::Snapshot::rounds));
  PerDevice(out, devices, "loophost_device_last_good_round_timestamp_seconds", "gauge",
            "Unix time of the last round; 0 before the first.",
            [](const DeviceHealth::Snapshot& device) { return Number(device.last_good_round); });
  out.Family("loophost_device_last_round_timestamp_seconds", "gauge",
             "Unix time of the last round; 0 before the first. By data id alone, for alerts on staleness.");
  for (const DeviceHealth::Snapshot& device : devices)
    out.Sample("loophost_device_last_round_timestamp_seconds",
               "data_id=\"" + std::to_string(device.data_id) + '"', Number(device.last_good_round));
  PerDevice(out, devices, "loophost_device_consecutive_failed_passes", "gauge",
            "Passes ended by a failed read since the last round.",
            count(&DeviceHealth::Snapshot::consecutive_failed_passes));
  PassHistogram(out, devices);
  InputValues(out, devices);
  if (counters.mqtt.in_use) MqttFamilies(out, counters.mqtt);
  return out.Text();
}

StatusFileWriter::StatusFileWriter(std::string path, HostCounters& counters,
                                   std::chrono::milliseconds interval)
    : path_(std::move(path)), counters_(counters), interval_(interval) {
  // Done before the thread starts, so the first attempt is over when the constructor returns. A
  // failure to write is reported and does not stop construction.
  WriteNow();
  thread_ = std::thread(&StatusFileWriter::Run, this);
}

StatusFileWriter::~StatusFileWriter() {
  {
    // The flag is set under the mutex so that it cannot change between Run's test and its wait;
    // the notice would then be missed and the stop delayed by up to an interval.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wakeup_.notify_all();
  // Joined before the last write, so that no older text can replace the final figures.
  thread_.join();
  WriteNow();
}

void StatusFileWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // False means the interval passed without a stop, so a write is due; a spurious wakeup only
  // resumes the wait. The flag is tested before waiting too, so a stop set during a write ends the
  // loop at once.
  while (!wakeup_.wait_for(lock, interval_, [this] { return stop_; })) {
    // Released while the file is written, so the destructor can set the flag without waiting for
    // the disk.
    lock.unlock();
    WriteNow();
    lock.lock();
  }
}

// Catches what the write throws, since an exception leaving the thread's function or the
// destructor would end the program.
void StatusFileWriter::WriteNow() {
  try {
    ReplaceFile(path_, StatusText(counters_));
    ++counters_.status_writes;
    failing_ = false;
  } catch (const std::exception& error) {
    // Reports only the first of a run of failures: fail, fail, success, fail gives two messages.
    // The "%s" keeps percent signs in the error text from being read as formats.
    if (!failing_) Tell(Priority::kError, "%s", error.what());
    failing_ = true;
  }
}

}  // namespace loophost
