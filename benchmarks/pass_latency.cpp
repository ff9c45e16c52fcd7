// One sampling pass (seven ReadProperty round trips and the round) against
// the simulated field device on loopback, three ways: seven round trips
// between two bare UDP sockets, the floor; the loop device through the host
// runtime's exchange with a bare host; the loop device through loophost's
// full services (log capture, report lines, history database on disk).
// Prints each one's median and p99 and the ratios of the medians. Run it
// pinned to one CPU (taskset -c N), since loopback round trips between CPUs
// are bimodal.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include "bacnet/host_adapter/bacnet_ip_services.h"
#include "bench_services.h"
#include "bench_stats.h"
#include "host_program/output/line_output.h"
#include "host_program/output/report_line.h"
#include "host_program/output/stdout_line_capture.h"
#include "simulated_field_device.h"
#include "zelk_loop_t_b.h"

namespace {

constexpr unsigned kReadsPerPass = 7;

int BoundSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
  return fd;
}

sockaddr_in AddressOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

// The floor: a request-sized datagram out, a reply-sized one back, seven times.
std::vector<double> RawPasses(unsigned passes) {
  const int client = BoundSocket();
  const int peer = BoundSocket();
  const sockaddr_in peer_address = AddressOf(peer);
  std::thread echo([peer] {
    char buffer[64];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    for (;;) {
      const ssize_t n = recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0 || buffer[0] == 'q') return;
      sendto(peer, buffer, 22, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
  char request[17] = {0x01};
  char reply[64];
  std::vector<double> samples;
  for (unsigned pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned k = 0; k < kReadsPerPass; ++k) {
      sendto(client, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&peer_address),
             sizeof peer_address);
      if (recv(client, reply, sizeof reply, 0) <= 0) throw std::runtime_error("no echo");
    }
    samples.push_back(Microseconds(std::chrono::steady_clock::now() - start));
  }
  request[0] = 'q';
  sendto(client, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&peer_address),
         sizeof peer_address);
  echo.join();
  close(client);
  close(peer);
  return samples;
}

class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::vector<double> DevicePasses(const std::string& peer, unsigned passes) {
  zelk_loop_t_b device;
  device.peer_address = peer;
  std::vector<double> samples;
  for (unsigned pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    device.do_sample();
    samples.push_back(Microseconds(std::chrono::steady_clock::now() - start));
  }
  return samples;
}

// A bare host: BACnet/IP services only, the log thrown away.
std::vector<double> HostRuntimePasses(const std::string& peer, unsigned passes) {
  NullBuffer null;
  std::streambuf* const previous = std::cout.rdbuf(&null);
  InstallHostServices(std::make_shared<bacnet::BacnetIpServices>(bacnet::ClientSettings{}));
  std::vector<double> samples = DevicePasses(peer, passes);
  InstallHostServices(nullptr);
  std::cout.rdbuf(previous);
  return samples;
}

std::vector<double> LoophostPasses(const std::string& peer, unsigned passes,
                                   const std::string& db, std::uint64_t& stored) {
  const std::unique_ptr<loophost::LineOutput> out =
      loophost::LineOutput::ToFile("/dev/null", loophost::LineOutput::FileMode::kAppend);
  loophost::HostCounters counters;
  std::vector<double> samples;
  {
    const loophost::StdoutLineCapture capture([&](const std::string& line) { out->Write("log " + line); });
    InstallHostServices(MakeLoophostServices(
                            db,
                            [&](unsigned data_id, int type, const unsigned char* data,
                                unsigned length) {
                              out->Write("report " +
                                         loophost::FormatReportLine(data_id, type, data, length));
                            },
                            counters)
                            .services);
    samples = DevicePasses(peer, passes);
    InstallHostServices(nullptr);  // the writer drains into the database
  }
  stored = counters.stored;
  if (counters.rounds != passes)
    throw std::runtime_error("loophost: " + std::to_string(counters.rounds) + " rounds of " +
                             std::to_string(passes) + " passes");
  return samples;
}

void Print(const char* name, const Spread& spread, double floor) {
  std::printf("%-28s median %8.1f us  p99 %8.1f us  %5.2fx the floor\n", name, spread.median,
              spread.p99, spread.median / floor);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned passes = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  if (passes == 0) {
    std::fprintf(stderr, "usage: pass_latency [PASSES]\n");
    return 2;
  }
  bacnet::SimulatorConfig config;
  config.bind_address = "127.0.0.1";
  config.port = 0;
  bacnet::SimulatedFieldDevice simulator(config);
  simulator.Start();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pass_latency." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  const unsigned warm_up = std::min(passes, 20u);
  RawPasses(warm_up);
  const Spread raw = SpreadOf(RawPasses(passes));
  HostRuntimePasses(simulator.Address(), warm_up);
  const Spread host = SpreadOf(HostRuntimePasses(simulator.Address(), passes));
  std::uint64_t stored = 0;
  const Spread full = SpreadOf(LoophostPasses(simulator.Address(), passes, (dir / "history.db").string(), stored));
  std::filesystem::remove_all(dir);

  std::printf("pass latency, %u passes each, %u reads per pass, CPUs online %ld\n", passes,
              kReadsPerPass, sysconf(_SC_NPROCESSORS_ONLN));
  Print("raw UDP, 7 round trips", raw, raw.median);
  Print("host runtime exchange", host, raw.median);
  Print("loophost full services", full, raw.median);
  std::printf("history entries stored %llu of %u\n", static_cast<unsigned long long>(stored), passes);
  return stored == passes ? 0 : 1;
}
