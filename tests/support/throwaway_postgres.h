#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A PostgreSQL server of its own for one test: a cluster made with initdb in
// a fresh directory (trust authentication, superuser "postgres"), listening
// only on a Unix socket in that directory. Run as the "postgres" user when
// this process is root (initdb and postgres refuse root). Stopped, and its
// directory removed, when this goes, also after a failed check.
class ThrowawayPostgres {
 public:
  // The directory of initdb and pg_ctl, or nothing when no server is installed.
  static std::optional<std::string> BinDirectory();
  // Skip text for tests that need a server on a machine without one.
  static constexpr const char* kMissing =
      "PostgreSQL server binaries not found (/usr/lib/postgresql/*/bin): "
      "run tools/setup_debian.sh";

  // `extra_settings`: more "-c name=value" settings for the server. With
  // `tcp`, it listens on 127.0.0.1 as well, on a port free at the start.
  explicit ThrowawayPostgres(const std::vector<std::string>& extra_settings = {}, bool tcp = false);
  ~ThrowawayPostgres();
  ThrowawayPostgres(const ThrowawayPostgres&) = delete;
  ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

  void Stop();   // a fast shutdown: open connections are cut
  void Start();  // again, after Stop; returns once it accepts connections
  // SIGSTOP to the server and all its processes: it answers nothing until
  // Resume (done by the destructor too).
  void Pause();
  void Resume();

  // A URI that reaches database `database` as `user` over the socket.
  std::string Uri(const std::string& database, const std::string& user = "postgres") const;
  // The same over TCP to 127.0.0.1 (a server made with `tcp`).
  std::string TcpUri(const std::string& database, const std::string& user = "postgres") const;
  const std::string& SocketDirectory() const { return directory_; }

  // Runs SQL as the superuser in `database`; the rows of the last
  // statement, each column as text ("" for NULL). Throws on an error.
  std::vector<std::vector<std::string>> Query(const std::string& database, const std::string& sql) const;
  void CreateDatabase(const std::string& name) const;

 private:
  static std::vector<std::string> AsServerUser(const std::vector<std::string>& command);
  // Runs a command as the server's user; throws with its output when it fails.
  void Run(const std::vector<std::string>& command, const std::string& what) const;
  // The postmaster's pid, then its children's.
  std::vector<pid_t> ServerProcesses() const;

  std::string bin_;
  std::string directory_;  // the socket's; the cluster in data/ below it
  std::vector<std::string> settings_;
  int port_ = 5432;
  bool tcp_ = false;
  bool running_ = false;
  bool paused_ = false;
};
