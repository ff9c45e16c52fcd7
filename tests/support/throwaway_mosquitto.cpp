/*
 * Runs a real mosquitto broker as a child process. The constructor makes the directory, picks the
 * ports, writes the configuration and calls Start, which polls until the listeners answer. Stop
 * and Start reuse the same directory and ports, which is how saved sessions come back. pid_ ties
 * the methods together: it is positive while a child is held and -1 otherwise, and since Start
 * overwrites it, Stop has to come before another Start.
 */
#include "throwaway_mosquitto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"

namespace {

constexpr int kGraceMs = 5000;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True once a TCP connection succeeds; no MQTT is spoken. Without a socket fd is -1, connect fails
// on it and the answer is false.
bool Accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  // Below the system's ephemeral ports: a client's connection to a port
  // nobody listens on could otherwise be given that very port as its own
  // and connect to itself, taking the port from the broker's restart.
  unsigned ephemeral_low = 32768;
  // If the file cannot be opened, nothing is read and 32768 stays in place.
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral_low;
  const unsigned low = 10000;
  if (ephemeral_low <= low + 1) throw std::runtime_error("no port range below the ephemeral ports");
  std::random_device random;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // With ephemeral_low at 32768 the remainder runs from 0 to 22767, giving ports 10000 to 32767.
    const auto port = static_cast<std::uint16_t>(low + random() % (ephemeral_low - low));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    // Binding without listening is enough to learn whether the port is taken, and leaves no
    // connection behind that could block the broker's own bind.
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free port on 127.0.0.1");
}

bool ThrowawayMosquitto::Installed() { return access(kProgram, X_OK) == 0; }

ThrowawayMosquitto::ThrowawayMosquitto() : ThrowawayMosquitto(Options()) {}

ThrowawayMosquitto::ThrowawayMosquitto(Options options) : options_(std::move(options)) {
  if (!Installed()) throw std::runtime_error(kMissing);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/loophost-mqtt-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
  directory_ = pattern;
  // The destructor does not run for a constructor that throws, so the directory has to be removed
  // here.
  try {
    port_ = FreeLoopbackPort();
    if (!options_.tls_cert_file.empty()) tls_port_ = FreeLoopbackPort();
    WriteFiles();
    Start();
  } catch (...) {
    std::filesystem::remove_all(directory_);
    throw;
  }
}

ThrowawayMosquitto::~ThrowawayMosquitto() {
  if (pid_ > 0) EndCommand(pid_, 0);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void ThrowawayMosquitto::WriteFiles() {
  std::ostringstream config;
  // Root would otherwise become the "mosquitto" user, who may not enter this directory.
  if (geteuid() == 0) config << "user root\n";
  // With false, the login and ACL settings written below hold for both listeners, not just for
  // one.
  config << "per_listener_settings false\n"
         << "persistence true\npersistence_location " << directory_ << "/\n"
         << "log_dest file " << directory_ << "/broker.log\nlog_type all\n"
         << "listener " << port_ << " 127.0.0.1\n";
  // certfile and keyfile belong to the listener named last before them, so they have to follow the
  // TLS line; placed earlier they would turn the plain listener into a TLS one.
  if (tls_port_ != 0)
    config << "listener " << tls_port_ << " 127.0.0.1\n"
           << "certfile " << options_.tls_cert_file << "\nkeyfile " << options_.tls_key_file << "\n";
  if (options_.max_packet_size != 0) config << "max_packet_size " << options_.max_packet_size << "\n";
  if (options_.users.empty()) {
    config << "allow_anonymous true\n";
  } else {
    const std::string passwords = directory_ + "/passwords";
    // mosquitto_passwd without its -c option updates an existing file, so an empty one is made
    // before the first user is added.
    WriteFile(passwords, "");
    for (const auto& [user, password] : options_.users)
      if (RunCommand({"mosquitto_passwd", "-b", passwords, user, password}, directory_ + "/passwd.log") != 0)
        throw std::runtime_error("mosquitto_passwd failed: " + directory_ + "/passwd.log");
    config << "allow_anonymous false\npassword_file " << passwords << "\n";
  }
  if (!options_.acl.empty()) {
    WriteFile(directory_ + "/acl", options_.acl);
    config << "acl_file " << directory_ << "/acl\n";
  }
  WriteFile(directory_ + "/mosquitto.conf", config.str());
}

void ThrowawayMosquitto::Start() {
  pid_ = StartCommand({kProgram, "-c", directory_ + "/mosquitto.conf"}, directory_ + "/stdout.log");
  if (pid_ < 0) throw std::runtime_error(std::string("cannot start ") + kProgram);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Both listeners must answer when there is a TLS port; a tls_port_ of 0 means there is none to
  // wait for.
  while (!(Accepts(port_) && (tls_port_ == 0 || Accepts(tls_port_)))) {
    int status = 0;
    // waitpid with WNOHANG returns 0 while the broker runs and its pid once it has exited, so a
    // broker that quits over its configuration ends the wait at once instead of after 10 seconds.
    if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() >= deadline) {
      EndCommand(pid_, 0);
      // Keeps the destructor from ending this child a second time when a later Start fails on a
      // finished object.
      pid_ = -1;
      throw std::runtime_error("mosquitto did not start: " + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ThrowawayMosquitto::Stop() {
  EndCommand(pid_, kGraceMs);
  pid_ = -1;
}

std::string ThrowawayMosquitto::Log() const {
  std::ostringstream text;
  for (const char* name : {"/stdout.log", "/broker.log"}) {
    std::ifstream file(directory_ + name);
    text << file.rdbuf();
  }
  return text.str();
}
