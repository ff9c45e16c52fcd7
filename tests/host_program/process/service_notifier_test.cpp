#include "host_program/process/service_notifier.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "host_program/process/watchdog_pinger.h"
#include "notify_socket.h"
#include "scoped_environment.h"
#include "scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using loophost::ServiceNotifier;

std::string AbstractName() { return "@zelk-notify-test-" + std::to_string(getpid()); }

}  // namespace

TEST(ServiceNotifier, SendsEachStateAsOneDatagramToAPathOrAnAbstractName) {
  ScratchDirectory dir;
  for (const std::string& name : {dir.File("notify"), AbstractName()}) {
    SCOPED_TRACE(name);
    const NotifySocket socket(name);
    const ScopedEnvironment environment({{"NOTIFY_SOCKET", name.c_str()}});
    const ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
    ASSERT_TRUE(notifier.Enabled());
    for (const std::string state : {"READY=1\nSTATUS=running 2 devices", "STOPPING=1"}) {
      EXPECT_TRUE(notifier.Send(state));
      EXPECT_EQ(socket.Receive(5000ms), std::optional<std::string>(state));
    }
  }
}

TEST(ServiceNotifier, NamesThatAreNoSocketOfTheServiceManagerSendNothing) {
  for (const char* name : {"", "relative/notify", "@", "/"}) {
    SCOPED_TRACE(name);
    const ScopedEnvironment environment({{"NOTIFY_SOCKET", name}, {"WATCHDOG_USEC", "1000000"}});
    const ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
    EXPECT_FALSE(notifier.Enabled());
    EXPECT_FALSE(notifier.Watchdog());
    EXPECT_FALSE(notifier.Send("READY=1"));
  }
  ScratchDirectory dir;
  const std::string nobody = dir.File("nobody-listens");
  const ScopedEnvironment environment({{"NOTIFY_SOCKET", nobody.c_str()}});
  EXPECT_FALSE(ServiceNotifier::FromEnvironment().Send("READY=1"));
}

TEST(ServiceNotifier, TakesTheWatchdogIntervalMeantForThisProcess) {
  const std::string pid = std::to_string(getpid());
  const std::string other = std::to_string(getpid() + 1);
  const std::string name = AbstractName();
  struct Case {
    const char* socket;
    const char* usec;
    const char* watchdog_pid;
    std::optional<std::chrono::microseconds> expected;
  };
  const Case cases[] = {
      {name.c_str(), "200000", pid.c_str(), 200ms},
      {name.c_str(), "200000", nullptr, 200ms},
      {name.c_str(), "200000", other.c_str(), std::nullopt},
      {name.c_str(), "0", nullptr, std::nullopt},
      {name.c_str(), "20s", nullptr, std::nullopt},
      {name.c_str(), nullptr, nullptr, std::nullopt},
      {nullptr, "200000", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.socket ? c.socket : "-") + " " + (c.usec ? c.usec : "-") + " " +
                 (c.watchdog_pid ? c.watchdog_pid : "-"));
    const ScopedEnvironment environment(
        {{"NOTIFY_SOCKET", c.socket}, {"WATCHDOG_USEC", c.usec}, {"WATCHDOG_PID", c.watchdog_pid}});
    const ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
    EXPECT_EQ(notifier.Enabled(), c.socket != nullptr);
    EXPECT_EQ(notifier.Watchdog(), c.expected);
  }
}

TEST(ServiceNotifier, ReloadingCarriesTheMonotonicClock) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long before = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  const std::string state = loophost::ReloadingState();
  const std::string prefix = "RELOADING=1\nMONOTONIC_USEC=";
  ASSERT_EQ(state.rfind(prefix, 0), 0u) << state;
  const long long usec = std::stoll(state.substr(prefix.size()));
  EXPECT_GE(usec, before);
  EXPECT_LT(usec, before + 10 * 1000000LL);
}

// Each check pings only when the progress count moved since the last one,
// or when there is nothing to wait for (no devices).
TEST(WatchdogPinger, PingsOnlyWhenThePassesMadeProgress) {
  const NotifySocket socket(AbstractName());
  const ScopedEnvironment environment({{"NOTIFY_SOCKET", socket.Name().c_str()}});
  const ServiceNotifier notifier;  // no interval: no thread, the test checks
  std::optional<std::uint64_t> progress = 10;
  loophost::WatchdogPinger pinger(notifier, [&] { return progress; });
  struct Step {
    std::optional<std::uint64_t> progress;
    bool pings;
  };
  const Step steps[] = {{10, false},          {11, true},           {11, false}, {11, false}, {30, true},
                        {std::nullopt, true}, {std::nullopt, true}, {30, true},  {30, false}};
  for (const Step& step : steps) {
    progress = step.progress;
    SCOPED_TRACE(progress ? std::to_string(*progress) : "no devices");
    EXPECT_EQ(pinger.Check(), step.pings);
    EXPECT_EQ(socket.Receive(step.pings ? 5000ms : 0ms),
              step.pings ? std::optional<std::string>("WATCHDOG=1") : std::nullopt);
  }
}

TEST(WatchdogPinger, ItsThreadPingsAtHalfTheIntervalWhileProgressIsMade) {
  const NotifySocket socket(AbstractName());
  const ScopedEnvironment environment({{"NOTIFY_SOCKET", socket.Name().c_str()}});
  const ServiceNotifier notifier(40ms);
  std::atomic<std::uint64_t> progress{0};
  const loophost::WatchdogPinger pinger(notifier, [&] { return std::optional<std::uint64_t>(++progress); });
  for (int ping = 0; ping < 3; ++ping)
    EXPECT_EQ(socket.Receive(5000ms), std::optional<std::string>("WATCHDOG=1"));
}
