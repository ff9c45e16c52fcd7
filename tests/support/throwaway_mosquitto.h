#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

// An MQTT broker of its own for one test: Debian's mosquitto with a
// configuration, password file and ACL in a fresh directory, listening on
// 127.0.0.1 at ports nobody else uses, its sessions kept across a Stop and
// Start. Killed, and its directory removed, when this goes.
class ThrowawayMosquitto {
 public:
  struct Options {
    // Users and their passwords; none: anyone may connect.
    std::map<std::string, std::string> users;
    // The ACL file's text ("user NAME" / "topic readwrite PATTERN" lines); empty: no ACL.
    std::string acl;
    // A TLS listener beside the plain one, with this certificate and key.
    std::string tls_cert_file;
    std::string tls_key_file;
    std::size_t max_packet_size = 0;  // 0: the broker's default
  };

  static constexpr const char* kProgram = "/usr/sbin/mosquitto";
  static constexpr const char* kMissing = "mosquitto not installed: run tools/setup_debian.sh";
  static bool Installed();

  ThrowawayMosquitto();
  explicit ThrowawayMosquitto(Options options);
  ~ThrowawayMosquitto();
  ThrowawayMosquitto(const ThrowawayMosquitto&) = delete;
  ThrowawayMosquitto& operator=(const ThrowawayMosquitto&) = delete;

  void Stop();   // SIGTERM: sessions are saved
  void Start();  // again, on the same ports; returns once it accepts connections

  std::uint16_t Port() const { return port_; }
  std::uint16_t TlsPort() const { return tls_port_; }
  std::string Uri() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  const std::string& Directory() const { return directory_; }
  std::string Log() const;

 private:
  void WriteFiles();

  Options options_;
  std::string directory_;
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
  pid_t pid_ = -1;
};

// A port on 127.0.0.1 free at the time of asking, below the ephemeral ports.
std::uint16_t FreeLoopbackPort();
