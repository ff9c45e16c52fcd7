#include "throwaway_postgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace {

constexpr const char* kServerUser = "postgres";

// A port nothing listens on now, for a server that starts at once.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind lets the kernel choose a port and getsockname reads back which one
  // it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  // The port has to be released here, or the server could not bind it.
  close(fd);
  return ntohs(address.sin_port);
}

std::string ReadLog(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> ThrowawayPostgres::BinDirectory() {
  std::error_code ignored;
  std::optional<std::string> newest;
  // If the directory does not exist, the error_code form gives an empty range, so the result is
  // empty rather than an exception.
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = version.path().string() + "/bin";
    if (access((bin + "/initdb").c_str(), X_OK) == 0 && access((bin + "/pg_ctl").c_str(), X_OK) == 0 &&
        (!newest || bin > *newest))
      newest = bin;
  }
  return newest;
}

ThrowawayPostgres::ThrowawayPostgres(const std::vector<std::string>& extra_settings, bool tcp)
    : settings_(extra_settings), tcp_(tcp) {
  if (tcp_) port_ = FreeLoopbackPort();
  const std::optional<std::string> bin = BinDirectory();
  if (!bin) throw std::runtime_error(kMissing);
  bin_ = *bin;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/loophost-pg-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
  directory_ = pattern;
  if (geteuid() == 0) {
    const passwd* user = getpwnam(kServerUser);
    if (!user || chown(directory_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      std::filesystem::remove_all(directory_);
      throw std::runtime_error(std::string("cannot hand ") + directory_ + " to the user " + kServerUser);
    }
  }
  try {
    Run({bin_ + "/initdb", "--no-sync", "-A", "trust", "-U", kServerUser, "-E", "UTF8", "-D",
         directory_ + "/data"},
        "initdb");
    Start();
  } catch (...) {
    std::filesystem::remove_all(directory_);
    throw;
  }
}

ThrowawayPostgres::~ThrowawayPostgres() {
  // A process halted by SIGSTOP cannot act on the shutdown request, so the server has to be
  // continued first.
  if (paused_) Resume();
  // An immediate stop skips the final checkpoint; the recovery it would call for never happens, as
  // the data is deleted next.
  if (running_)
    RunCommand(AsServerUser({bin_ + "/pg_ctl", "-D", directory_ + "/data", "-m", "immediate", "-w", "stop"}),
               "/dev/null");
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> ThrowawayPostgres::AsServerUser(const std::vector<std::string>& command) {
  std::vector<std::string> full;
  // The "--" ends runuser's own options, so that a later -D reaches pg_ctl or initdb.
  if (geteuid() == 0) full = {"runuser", "-u", kServerUser, "--"};
  full.insert(full.end(), command.begin(), command.end());
  return full;
}

void ThrowawayPostgres::Run(const std::vector<std::string>& command, const std::string& what) const {
  // Each step logs under its own name, "initdb" to initdb.log for example. A failure also quotes
  // server.log, where the server gives its reason for not starting; before the first start that
  // file is absent and reads as empty.
  const std::string log = directory_ + "/" + what + ".log";
  if (RunCommand(AsServerUser(command), log) != 0)
    throw std::runtime_error(what + " failed: " + ReadLog(log) + ReadLog(directory_ + "/server.log"));
}

void ThrowawayPostgres::Start() {
  std::string options = (tcp_ ? "-c listen_addresses='127.0.0.1'" : "-c listen_addresses=''") +
                        std::string(" -p ") + std::to_string(port_) + " -k " + directory_;
  for (const std::string& setting : settings_) options += " -c " + setting;
  Run({bin_ + "/pg_ctl", "-D", directory_ + "/data", "-o", options, "-l", directory_ + "/server.log", "-t",
       "60", "-w", "start"},
      "pg_ctl-start");
  running_ = true;
}

void ThrowawayPostgres::Stop() {
  Run({bin_ + "/pg_ctl", "-D", directory_ + "/data", "-m", "fast", "-t", "60", "-w", "stop"}, "pg_ctl-stop");
  running_ = false;
}

std::string ThrowawayPostgres::Uri(const std::string& database, const std::string& user) const {
  // libpq takes a host that begins with a slash as a socket directory. The port is left out when
  // it is 5432, the usual default.
  return "postgresql:///" + database + "?host=" + directory_ + "&user=" + user +
         (port_ == 5432 ? "" : "&port=" + std::to_string(port_));
}

std::string ThrowawayPostgres::TcpUri(const std::string& database, const std::string& user) const {
  if (!tcp_) throw std::logic_error("this server listens on its socket only");
  return "postgresql://127.0.0.1:" + std::to_string(port_) + "/" + database + "?user=" + user;
}

std::vector<pid_t> ThrowawayPostgres::ServerProcesses() const {
  // The first line of postmaster.pid is the postmaster's process id.
  std::ifstream pid_file(directory_ + "/data/postmaster.pid");
  pid_t postmaster = 0;
  if (!(pid_file >> postmaster) || postmaster <= 0) throw std::runtime_error("no postmaster.pid");
  std::vector<pid_t> processes = {postmaster};
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path().string() + "/stat");
    std::string line;
    // Entries of /proc that are not processes have no such line and are skipped, as are processes
    // that have ended meanwhile.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    // For "1234 (postgres) S 1200 ..." the rest yields state S and parent 1200; if that is the
    // postmaster, stoi reads 1234 from the start of the line and stops at the space.
    if (rest >> state >> parent && parent == postmaster) processes.push_back(std::stoi(line));
  }
  return processes;
}

void ThrowawayPostgres::Pause() {
  for (const pid_t process : ServerProcesses()) kill(process, SIGSTOP);
  paused_ = true;
}

void ThrowawayPostgres::Resume() {
  // Halted processes keep their /proc entries, so a new scan finds them again and no list has to
  // be kept from Pause.
  for (const pid_t process : ServerProcesses()) kill(process, SIGCONT);
  paused_ = false;
}

std::vector<std::vector<std::string>> ThrowawayPostgres::Query(const std::string& database,
                                                               const std::string& sql) const {
  const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(Uri(database).c_str()),
                                                                &PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK)
    throw std::runtime_error("cannot connect: " + std::string(PQerrorMessage(connection.get())));
  const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    rows.emplace_back();
    for (int column = 0; column < PQnfields(result.get()); ++column)
      rows.back().push_back(PQgetvalue(result.get(), row, column));
  }
  return rows;
}

void ThrowawayPostgres::CreateDatabase(const std::string& name) const {
  // Connects to the "postgres" database, which initdb creates, because a connection needs an
  // existing one. The name goes in unquoted and is folded to lower case, MyDb becoming mydb, while
  // Uri keeps the spelling, so pass a plain lower-case name.
  Query("postgres", "CREATE DATABASE " + name);
}
