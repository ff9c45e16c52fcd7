// Live data of DEVICES loop devices (default 10,000) through loophost's MQTT
// feed to a throwaway mosquitto broker on loopback: every device reports
// once per interval (5 s), the reports spread evenly over it (2,000 a second
// for 10,000 devices), and the feed publishes every device's health every
// 5 s besides, as a run does. Producer threads stand in for the device
// threads. Two phases of SECONDS each, side by side: the broker up, then the
// broker stopped. Prints, per phase, the time a device spends handing a
// report over (its round's share), how late the producers' ticks came (the
// report interval's spread), the report-to-subscriber latency (broker up),
// what the feed dropped, and the process's CPU. Prints the figures; not a
// test. Usage:
//   mqtt_publish [--devices N] [--seconds S]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "host_program/mqtt/mqtt_feed.h"
#include "known_history.h"
#include "mqtt_subscriber.h"
#include "throwaway_mosquitto.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kProducers = 8;
constexpr std::chrono::milliseconds kInterval(5000);
constexpr const char* kPrefix = "loophost/bench";

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Phase {
  std::vector<double> call_us;          // Report() on the device's thread
  std::vector<double> late_us;          // a tick's lateness against its schedule
  std::vector<Clock::time_point> sent;  // by sequence number (the record's id)
  double cpu_seconds = 0;
  double wall_seconds = 0;
};

// Every producer owns devices/kProducers devices and reports each once per
// interval at its own offset; the record's id carries a sequence number.
Phase Run(loophost::MqttFeed& feed, unsigned devices, std::chrono::seconds length,
          std::uint32_t first_sequence) {
  const std::size_t reports = static_cast<std::size_t>(devices) * length / kInterval;
  Phase phase;
  phase.sent.resize(reports);
  std::vector<std::vector<double>> calls(kProducers);
  std::vector<std::vector<double>> lates(kProducers);
  std::atomic<std::size_t> next{0};
  const float values[7] = {20.5f, 25.5f, 30.5f, 35.5f, 40.5f, 45.5f, 50.5f};
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const Clock::time_point start = Clock::now();
  const double cpu_before = CpuSeconds();
  std::vector<std::thread> producers;
  for (unsigned p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (;;) {
        const std::size_t k = next++;
        if (k >= reports) return;
        const auto scheduled = start + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(length) * (double(k) / reports));
        std::this_thread::sleep_until(scheduled);
        const Clock::time_point began = Clock::now();
        lates[p].push_back(Microseconds(began - scheduled));
        const unsigned device = 1001 + static_cast<unsigned>(k % devices);
        std::vector<unsigned char> record =
            LoopRecordBytes(first_sequence + static_cast<std::uint32_t>(k), values, now);
        phase.sent[k] = Clock::now();
        // Decoded as the services do it, once on the device's thread.
        thread_local loophost::LocalClock clock;
        feed.Report(loophost::MakeLoopRecord(device, "zelk_loop_t_b", record.data(),
                                             static_cast<unsigned>(record.size()),
                                             std::chrono::system_clock::now(), clock),
                    5156);
        calls[p].push_back(Microseconds(Clock::now() - phase.sent[k]));
      }
    });
  for (std::thread& producer : producers) producer.join();
  phase.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  phase.cpu_seconds = CpuSeconds() - cpu_before;
  for (unsigned p = 0; p < kProducers; ++p) {
    phase.call_us.insert(phase.call_us.end(), calls[p].begin(), calls[p].end());
    phase.late_us.insert(phase.late_us.end(), lates[p].begin(), lates[p].end());
  }
  return phase;
}

std::uint32_t RecordId(const std::string& hex) {
  std::uint32_t id = 0;
  for (int byte = 3; byte >= 0; --byte)
    id = id << 8 | static_cast<std::uint32_t>(std::stoul(hex.substr(2 * byte, 2), nullptr, 16));
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned devices = 10000;
  long seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--devices") == 0) devices = static_cast<unsigned>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atol(argv[i + 1]);
  }
  ThrowawayMosquitto broker;
  const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/+/report");
  loophost::MqttSettings settings;
  settings.broker = broker.Uri();
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  settings.client_id = "bench";
  settings.topic_prefix = kPrefix;
  loophost::HostCounters counters;
  std::vector<loophost::DeviceConfig> configs;
  for (unsigned d = 0; d < devices; ++d) {
    counters.health.Add(1001 + d, "zelk_loop_t_b");
    configs.push_back({"zelk_loop_t_b", 1001 + d, "127.0.0.1", Json::Value(Json::objectValue)});
  }
  loophost::MqttFeed feed(settings, counters);
  feed.SetDevices(configs);

  const Phase up = Run(feed, devices, std::chrono::seconds(seconds), 0);
  const auto up_reports = static_cast<std::uint32_t>(up.sent.size());
  // Everything the broker acknowledged has reached the subscriber, or soon will.
  const Clock::time_point settle = Clock::now() + std::chrono::seconds(10);
  while (subscriber.Messages().size() < up_reports && Clock::now() < settle)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<double> latency_us;
  for (const MqttSubscriber::Received& message : subscriber.Messages()) {
    const std::size_t at = message.payload.find("\"record\":\"");
    if (at == std::string::npos) continue;
    const std::uint32_t id = RecordId(message.payload.substr(at + 10, 8));
    if (id < up_reports) latency_us.push_back(Microseconds(message.arrived - up.sent[id]));
  }
  const std::uint64_t dropped_up = counters.mqtt.dropped;

  broker.Stop();
  const Phase down = Run(feed, devices, std::chrono::seconds(seconds), up_reports);
  const std::uint64_t dropped_down = counters.mqtt.dropped - dropped_up;

  const Spread latency = SpreadOf(latency_us);
  const Spread call_up = SpreadOf(up.call_us);
  const Spread call_down = SpreadOf(down.call_us);
  const Spread late_up = SpreadOf(up.late_us);
  const Spread late_down = SpreadOf(down.late_us);
  double load = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  std::printf(
      "mqtt_publish: %u devices, %zu reports a phase over %ld s (%.0f/s), health every 5 s, load %.1f\n",
      devices, up.sent.size(), seconds, up.sent.size() / up.wall_seconds, load);
  std::sort(latency_us.begin(), latency_us.end());
  const double p90 = latency_us.empty() ? 0 : latency_us[latency_us.size() * 9 / 10];
  std::printf(
      "  report to subscriber (broker up): median %.0f us, p90 %.0f us, p99 %.0f us, %zu of %u arrived\n",
      latency.median, p90, latency.p99, latency.count, up_reports);
  std::printf(
      "  Report() on the device thread: broker up median %.1f us p99 %.1f us; stopped median %.1f us p99 "
      "%.1f us (%.2fx)\n",
      call_up.median, call_up.p99, call_down.median, call_down.p99,
      call_up.p99 > 0 ? call_down.p99 / call_up.p99 : 0);
  std::printf("  tick lateness (report interval): broker up p99 %.0f us; stopped p99 %.0f us (%.2fx)\n",
              late_up.p99, late_down.p99, late_up.p99 > 0 ? late_down.p99 / late_up.p99 : 0);
  std::printf("  CPU of the process: broker up %.1f %% of a core, stopped %.1f %%\n",
              100 * up.cpu_seconds / up.wall_seconds, 100 * down.cpu_seconds / down.wall_seconds);
  std::printf("  dropped: broker up %llu, stopped %llu (queue 10000)\n",
              static_cast<unsigned long long>(dropped_up), static_cast<unsigned long long>(dropped_down));
  return 0;
}
