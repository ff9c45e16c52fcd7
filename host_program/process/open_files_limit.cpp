#include "host_program/process/open_files_limit.h"

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "host_program/log/host_message.h"

namespace loophost {
namespace {

// Each device holds its exchange's socket while it runs (its stop switch
// takes one more only while it waits for a host name's lookup).
constexpr std::size_t kFilesPerDevice = 1;
// Files opened now and then beside them: the dictionary while settings are
// read, the status file's new file, the database's journal.
constexpr std::size_t kFilesInPassing = 16;

std::size_t FilesOpenNow() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error))
    ++count;
  // The listing's own descriptor.
  return count > 0 ? count - 1 : 0;
}

}  // namespace

void FitOpenFilesLimit(std::size_t devices) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
  }
  const std::size_t needed = FilesOpenNow() + kFilesInPassing + devices * kFilesPerDevice;
  if (limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur) return;
  Tell(Priority::kWarning,
       "%zu devices need about %zu open files, but the limit is %llu (hard limit "
       "%llu): devices will fail with \"Too many open files\"; raise the limit (LimitNOFILE= "
       "in the systemd unit, ulimit -n)",
       devices, needed, static_cast<unsigned long long>(limit.rlim_cur),
       static_cast<unsigned long long>(limit.rlim_max));
}

}  // namespace loophost
