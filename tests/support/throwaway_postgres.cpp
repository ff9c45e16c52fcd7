#include "throwaway_postgres.h"

#include <libpq-fe.h>
#include <pwd.h>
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
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = version.path().string() + "/bin";
    if (access((bin + "/initdb").c_str(), X_OK) == 0 && access((bin + "/pg_ctl").c_str(), X_OK) == 0 &&
        (!newest || bin > *newest))
      newest = bin;
  }
  return newest;
}

ThrowawayPostgres::ThrowawayPostgres(const std::vector<std::string>& extra_settings)
    : settings_(extra_settings) {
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
    Run({bin_ + "/initdb", "--no-sync", "-A", "trust", "-U", kServerUser, "-E", "UTF8",
                  "-D", directory_ + "/data"},
                 "initdb");
    Start();
  } catch (...) {
    std::filesystem::remove_all(directory_);
    throw;
  }
}

ThrowawayPostgres::~ThrowawayPostgres() {
  if (running_)
    RunCommand(AsServerUser({bin_ + "/pg_ctl", "-D", directory_ + "/data", "-m", "immediate", "-w", "stop"}),
               "/dev/null");
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> ThrowawayPostgres::AsServerUser(const std::vector<std::string>& command) {
  std::vector<std::string> full;
  if (geteuid() == 0) full = {"runuser", "-u", kServerUser, "--"};
  full.insert(full.end(), command.begin(), command.end());
  return full;
}

void ThrowawayPostgres::Run(const std::vector<std::string>& command, const std::string& what) const {
  const std::string log = directory_ + "/" + what + ".log";
  if (RunCommand(AsServerUser(command), log) != 0)
    throw std::runtime_error(what + " failed: " + ReadLog(log) + ReadLog(directory_ + "/server.log"));
}

void ThrowawayPostgres::Start() {
  std::string options = "-c listen_addresses='' -k " + directory_;
  for (const std::string& setting : settings_) options += " -c " + setting;
  Run({bin_ + "/pg_ctl", "-D", directory_ + "/data", "-o", options, "-l",
                directory_ + "/server.log", "-t", "60", "-w", "start"},
               "pg_ctl-start");
  running_ = true;
}

void ThrowawayPostgres::Stop() {
  Run({bin_ + "/pg_ctl", "-D", directory_ + "/data", "-m", "fast", "-t", "60", "-w", "stop"},
               "pg_ctl-stop");
  running_ = false;
}

std::string ThrowawayPostgres::Uri(const std::string& database, const std::string& user) const {
  return "postgresql:///" + database + "?host=" + directory_ + "&user=" + user;
}

std::vector<std::vector<std::string>> ThrowawayPostgres::Query(const std::string& database,
                                                               const std::string& sql) const {
  const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(Uri(database).c_str()),
                                                                 &PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK)
    throw std::runtime_error("cannot connect: " + std::string(PQerrorMessage(connection.get())));
  const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()),
                                                             &PQclear);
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
  Query("postgres", "CREATE DATABASE " + name);
}
