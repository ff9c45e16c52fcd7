// One sampling pass (seven ReadProperty round trips and the round) against
// the simulated field device on loopback, four ways, all against the same
// simulator: seven round trips of a raw client (a bare socket sending
// prepared requests and blocking in recv), the floor; seven reads through
// the BACnet/IP exchange alone; the loop device through the host runtime
// with a bare host; the loop device through loophost's full services (log
// capture, report lines, history database on disk). The modes are
// interleaved, batch by batch in a rotating order, over several repeats;
// then the same with an idle gap after every pass, as passes 5 s apart see
// it (cold caches, an idle CPU). Prints each mode's min, median and p99,
// the spread of the repeats' medians, and the ratios to the floor. Run it
// pinned to one CPU (taskset -c N), since loopback round trips between CPUs
// are bimodal.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/host_adapter/bacnet_ip_exchange.h"
#include "bacnet/host_adapter/bacnet_ip_services.h"
#include "bench_services.h"
#include "bench_stats.h"
#include "host_program/output/line_output.h"
#include "host_program/output/report_line.h"
#include "host_program/output/stdout_line_capture.h"
#include "loop_record_layout.h"
#include "simulated_field_device.h"
#include "zelk_loop_t_b.h"

namespace {

constexpr unsigned kReadsPerPass = loop_layout::kValueCount;
constexpr unsigned kRepeats = 10;
constexpr std::chrono::milliseconds kIdleGap(20);

// The floor: the seven requests encoded once, each sent and its reply
// waited for in a blocking recv, nothing checked but that one came.
class RawClient {
 public:
  explicit RawClient(const bacnet::Endpoint& peer) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    peer_.sin_family = AF_INET;
    peer_.sin_addr.s_addr = htonl(peer.address);
    peer_.sin_port = htons(peer.port);
    for (unsigned k = 0; k < kReadsPerPass; ++k) {
      const bacnet::PropertyReference reference{
          bacnet::ObjectId{bacnet::kObjectAnalogInput, loop_layout::InputInstance(k)},
          bacnet::kPropertyPresentValue, std::nullopt};
      requests_.push_back(bacnet::EncodeUnicastMessage(
          true, bacnet::EncodeReadPropertyRequest(static_cast<std::uint8_t>(k), reference)));
    }
  }
  ~RawClient() { close(fd_); }

  void Pass() {
    for (const bacnet::Bytes& request : requests_) {
      sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&peer_),
             sizeof peer_);
      if (recv(fd_, reply_, sizeof reply_, 0) <= 0) throw std::runtime_error("no reply");
    }
  }

 private:
  int fd_;
  sockaddr_in peer_{};
  std::vector<bacnet::Bytes> requests_;
  char reply_[2048];
};

// The exchange the host runtime's device uses, without the device.
class ExchangeClient {
 public:
  explicit ExchangeClient(std::string peer)
      : peer_(std::move(peer)), exchange_(bacnet::MakeBacnetIpExchange(bacnet::ClientSettings{})) {}
  void Pass() {
    for (unsigned k = 0; k < kReadsPerPass; ++k) {
      const ReadPropertyRequest request{OBJECT_ANALOG_INPUT, loop_layout::InputInstance(k),
                                        PROP_PRESENT_VALUE, BACNET_ARRAY_ALL};
      if (!exchange_->SendReadProperty(peer_, request) || !exchange_->ReceiveValue())
        throw std::runtime_error("exchange: no value");
    }
  }

 private:
  const std::string peer_;
  const std::unique_ptr<BacnetExchange> exchange_;
};

class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Where std::cout goes during one mode's batch: thrown away, or into
// loophost's capture.
class QuietOutput {
 public:
  QuietOutput() : previous_(std::cout.rdbuf(&null_)) {}
  ~QuietOutput() { std::cout.rdbuf(previous_); }

 private:
  NullBuffer null_;
  std::streambuf* previous_;
};

struct Mode {
  const char* name;
  std::function<void()> pass;
  std::function<void(const std::function<void()>&)> around;  // sets up output for a batch
  std::vector<double> samples;
  std::vector<double> repeat_medians;
};

void Quietly(const std::function<void()>& batch) {
  const QuietOutput quiet;
  batch();
}

void RunInterleaved(std::vector<Mode>& modes, unsigned passes_per_batch,
                    std::chrono::milliseconds gap) {
  for (unsigned repeat = 0; repeat < kRepeats; ++repeat) {
    for (std::size_t i = 0; i < modes.size(); ++i) {
      Mode& mode = modes[(i + repeat) % modes.size()];
      std::vector<double> batch;
      mode.around([&] {
        for (unsigned pass = 0; pass < passes_per_batch; ++pass) {
          const auto start = std::chrono::steady_clock::now();
          mode.pass();
          batch.push_back(Microseconds(std::chrono::steady_clock::now() - start));
          if (gap.count() > 0) std::this_thread::sleep_for(gap);
        }
      });
      mode.repeat_medians.push_back(SpreadOf(batch).median);
      mode.samples.insert(mode.samples.end(), batch.begin(), batch.end());
    }
  }
}

void Print(const char* title, std::vector<Mode>& modes) {
  std::printf("%s\n", title);
  std::printf("%-26s %9s %9s %9s %19s %8s %8s %8s\n", "", "min us", "median", "p99",
              "repeat medians", "per read", "x floor", "min x");
  const Spread floor = SpreadOf(modes[0].samples);
  for (Mode& mode : modes) {
    const Spread spread = SpreadOf(mode.samples);
    const auto [low, high] = std::minmax_element(mode.repeat_medians.begin(), mode.repeat_medians.end());
    std::printf("%-26s %9.1f %9.1f %9.1f %9.1f-%-9.1f %8.2f %8.3f %8.3f\n", mode.name, spread.min,
                spread.median, spread.p99, *low, *high, spread.median / kReadsPerPass,
                spread.median / floor.median, spread.min / floor.min);
  }
}

void Reset(std::vector<Mode>& modes) {
  for (Mode& mode : modes) {
    mode.samples.clear();
    mode.repeat_medians.clear();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned passes = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  if (passes < kRepeats) {
    std::fprintf(stderr, "usage: pass_latency [PASSES, at least %u]\n", kRepeats);
    return 2;
  }
  bacnet::SimulatorConfig config;
  config.bind_address = "127.0.0.1";
  config.port = 0;
  bacnet::SimulatedFieldDevice simulator(config);
  simulator.Start();
  const std::string peer = simulator.Address();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pass_latency." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  RawClient raw(bacnet::Endpoint{0x7F000001, simulator.Port()});
  ExchangeClient exchange(peer);
  // A device keeps the services installed when it was built.
  InstallHostServices(std::make_shared<bacnet::BacnetIpServices>(bacnet::ClientSettings{}));
  zelk_loop_t_b bare_device;
  bare_device.peer_address = peer;

  const std::unique_ptr<loophost::LineOutput> out =
      loophost::LineOutput::ToFile("/dev/null", loophost::LineOutput::FileMode::kAppend);
  loophost::HostCounters counters;
  std::uint64_t loophost_passes = 0;
  {
    InstallHostServices(MakeLoophostServices(
                            (dir / "history.db").string(),
                            [&](const loophost::LoopRecord& record, int type) {
                              out->Write("report " + loophost::FormatReportLine(record, type));
                            },
                            counters)
                            .services);
    zelk_loop_t_b loophost_device;
    loophost_device.peer_address = peer;
    InstallHostServices(nullptr);

    const auto loophost_output = [&](const std::function<void()>& batch) {
      const loophost::StdoutLineCapture capture([&](const std::string& line) { out->Write("log " + line); });
      batch();
    };
    std::vector<Mode> modes{
        {"raw client, 7 round trips", [&] { raw.Pass(); }, Quietly, {}, {}},
        {"exchange alone, 7 reads", [&] { exchange.Pass(); }, Quietly, {}, {}},
        {"host runtime, bare host", [&] { bare_device.do_sample(); }, Quietly, {}, {}},
        {"loophost full services", [&] { loophost_device.do_sample(); ++loophost_passes; },
         loophost_output, {}, {}},
    };
    const unsigned back_to_back = passes / kRepeats;
    const unsigned gapped = std::max(1u, passes / kRepeats / 10);
    RunInterleaved(modes, std::min(20u, back_to_back), std::chrono::milliseconds(0));  // warm-up
    Reset(modes);
    RunInterleaved(modes, back_to_back, std::chrono::milliseconds(0));
    std::printf("pass latency, %u reads per pass, CPUs online %ld, all modes against one simulator\n",
                kReadsPerPass, sysconf(_SC_NPROCESSORS_ONLN));
    char title[160];
    std::snprintf(title, sizeof title, "back to back: %u repeats x %u passes per mode, interleaved",
                  kRepeats, back_to_back);
    Print(title, modes);
    Reset(modes);
    RunInterleaved(modes, gapped, kIdleGap);
    std::snprintf(title, sizeof title,
                  "idle gaps of %lld ms after each pass: %u repeats x %u passes per mode, interleaved",
                  static_cast<long long>(kIdleGap.count()), kRepeats, gapped);
    Print(title, modes);
  }  // the loophost device is gone: its rounds are all queued
  std::filesystem::remove_all(dir);
  std::printf("loophost history entries stored %llu of %llu passes\n",
              static_cast<unsigned long long>(counters.stored.load()),
              static_cast<unsigned long long>(loophost_passes));
  return counters.stored == loophost_passes ? 0 : 1;
}
