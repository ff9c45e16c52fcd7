// A peer given by host name, against a resolver the test holds: a read
// waits for the lookup only within its own bound, a stop ends that wait, and
// the lookup's answer serves a later read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>

#include "exchange_test_support.h"
#include "scripted_peer.h"
#include "scripted_replies.h"

namespace bacnet {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr auto kCap = std::chrono::seconds(10);  // no wait of the test is longer

// A resolver that answers only once opened (an address's port is the one
// asked for); shared with the lookup's
// thread, which may outlive the test's exchange.
class HeldResolver {
 public:
  // The state is held by shared pointer so that it can outlive this object while a lookup's thread
  // still uses it.
  explicit HeldResolver(Decoded<Endpoint> answer) : state_(std::make_shared<State>(answer)) {}
  // Releases a lookup that is still held when a test ends, which would otherwise sit until kCap
  // has passed.
  ~HeldResolver() { Open(); }

  Resolver Function() const {
    // Captures a copy of the shared pointer and not `this`, so the function stays usable after the
    // HeldResolver is gone.
    return [state = state_](const std::string& host, std::uint16_t port) {
      std::unique_lock<std::mutex> lock(state->mutex);
      // The host is recorded before the wait, so Asked can see a lookup while it is still held.
      state->hosts.push_back(host);
      state->changed.notify_all();
      // The wait releases the mutex, which lets Open and Asked in meanwhile. If nobody opens the
      // resolver, it answers anyway after kCap.
      state->changed.wait_for(lock, kCap, [&] { return state->open; });
      if (!state->answer) return state->answer;
      return Decoded<Endpoint>::Ok(Endpoint{state->answer->address, port});
    };
  }
  void Open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  // Waits for the lookups to have asked `count` times.
  std::vector<std::string> Asked(std::size_t count) const {
    // Gives up after kCap and returns whatever was recorded, which may be fewer hosts than `count`
    // or more, so callers check the list itself. The result is a copy made under the lock.
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait_for(lock, kCap, [&] { return state_->hosts.size() >= count; });
    return state_->hosts;
  }

 private:
  struct State {
    explicit State(Decoded<Endpoint> answer) : answer(std::move(answer)) {}
    std::mutex mutex;
    // Serves two kinds of waiters, held lookups and callers of Asked, so both places that signal
    // it use notify_all.
    std::condition_variable changed;
    bool open = false;
    std::vector<std::string> hosts;
    const Decoded<Endpoint> answer;
  };
  std::shared_ptr<State> state_;
};

class ExchangeNameLookup : public ::testing::Test {
 protected:
  // The hook writes to the fixture's outcomes_, so the exchange must not outlive the fixture; the
  // tests keep it in a local variable.
  std::unique_ptr<BacnetExchange> Exchange(const ClientSettings& settings, const Resolver& resolver,
                                           std::shared_ptr<const ExchangeStop> stop = nullptr) {
    return MakeBacnetIpExchange(
        settings,
        ExchangeHooks{std::move(stop), [this](const ReadReport& r) { outcomes_.push_back(r.outcome); }, {}},
        resolver);
  }
  // Joins a name that the held resolver answers with the scripted peer's real port, so a resolved
  // request reaches that peer.
  std::string PeerName() const { return "peer.test:" + std::to_string(peer_.Local().port); }

  ScriptedPeer peer_;
  std::vector<ReadOutcome> outcomes_;
};

TEST_F(ExchangeNameLookup, AHeldLookupEndsTheReadAtItsBoundAndAnswersTheNextRead) {
  HeldResolver resolver(Decoded<Endpoint>::Ok(Endpoint{0x7F000001, 0}));
  ClientSettings settings = TestClientSettings();
  settings.timeout = std::chrono::milliseconds(40);
  settings.retries = 1;
  const std::unique_ptr<BacnetExchange> exchange = Exchange(settings, resolver.Function());
  std::future<ReadResult> held =
      std::async(std::launch::async, [&] { return ReadOnce(*exchange, PeerName(), 22199); });
  ASSERT_EQ(held.wait_for(kCap), std::future_status::ready) << "the read waited out the lookup";
  const ReadResult first = held.get();
  EXPECT_FALSE(first.sent);
  ASSERT_EQ(first.log.size(), 1u);
  EXPECT_THAT(first.log[0], StartsWith(LogLine(PeerName(), "cannot resolve peer.test: no answer within ")));

  resolver.Open();
  ASSERT_TRUE(exchange->SendReadProperty(PeerName(), RequestFor22199()));
  const std::optional<Datagram> request = peer_.Next();
  ASSERT_TRUE(request);
  peer_.Send(request->from, AckMessage(InvokeIdOf(*request).value_or(0), 4.0f));
  EXPECT_EQ(exchange->ReceiveValue(), 4.0f);
  EXPECT_THAT(resolver.Asked(1), ElementsAre("peer.test")) << "one lookup served both reads";
  EXPECT_THAT(outcomes_, ElementsAre(ReadOutcome::kSendFailure, ReadOutcome::kValue));
}

TEST_F(ExchangeNameLookup, AStopEndsTheWaitForALookup) {
  HeldResolver resolver(Decoded<Endpoint>::Ok(Endpoint{0x7F000001, 0}));
  ClientSettings settings = TestClientSettings();
  settings.timeout = std::chrono::milliseconds(60000);
  settings.retries = 3;
  const auto stop = std::make_shared<ExchangeStop>();
  const std::unique_ptr<BacnetExchange> exchange = Exchange(settings, resolver.Function(), stop);
  std::future<ReadResult> held =
      std::async(std::launch::async, [&] { return ReadOnce(*exchange, PeerName(), 22199); });
  ASSERT_EQ(resolver.Asked(1).size(), 1u);
  stop->Raise();
  ASSERT_EQ(held.wait_for(kCap), std::future_status::ready) << "the stop did not end the wait";
  const ReadResult read = held.get();
  EXPECT_FALSE(read.sent);
  EXPECT_THAT(read.log, ElementsAre(LogLine(PeerName(), "stopped")));
  EXPECT_THAT(outcomes_, ElementsAre(ReadOutcome::kStopped));
  EXPECT_FALSE(peer_.Next(std::chrono::milliseconds(100))) << "nothing is sent once stopped";
}

// A failed lookup is not remembered the way a good answer is: two reads must produce two lookups,
// so a name that starts to resolve later can be picked up.
TEST_F(ExchangeNameLookup, AFailedNameIsLookedUpAgainByTheNextRead) {
  HeldResolver resolver(Decoded<Endpoint>::Fail("cannot resolve peer.test: no such name"));
  // Opened at once, so each lookup fails immediately with the resolver's own text, which must
  // reach the log unchanged.
  resolver.Open();
  const std::unique_ptr<BacnetExchange> exchange = Exchange(TestClientSettings(), resolver.Function());
  for (int read = 0; read < 2; ++read) {
    const ReadResult result = ReadOnce(*exchange, PeerName(), 22199);
    EXPECT_FALSE(result.sent);
    EXPECT_THAT(result.log, ElementsAre(LogLine(PeerName(), "cannot resolve peer.test: no such name")));
  }
  EXPECT_THAT(resolver.Asked(2), ElementsAre("peer.test", "peer.test"));
  EXPECT_THAT(outcomes_, ElementsAre(ReadOutcome::kSendFailure, ReadOutcome::kSendFailure));
}

TEST_F(ExchangeNameLookup, ALocalAddressNameIsLookedUpAndNumbersAreNot) {
  HeldResolver resolver(Decoded<Endpoint>::Ok(Endpoint{0x7F000002, 0}));
  resolver.Open();
  ClientSettings settings = TestClientSettings();
  settings.local_address = "local.test";
  const std::unique_ptr<BacnetExchange> exchange = Exchange(settings, resolver.Function());
  ASSERT_TRUE(exchange->SendReadProperty(peer_.Address(), RequestFor22199()));
  const std::optional<Datagram> request = peer_.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->from.address, 0x7F000002u);
  EXPECT_THAT(resolver.Asked(1), ElementsAre("local.test")) << "the peer's number needs no lookup";
}

// Thousands of devices each hold a stop: one that never waits for a lookup
// must cost no descriptor beyond the exchange's socket.
TEST_F(ExchangeNameLookup, ANumericPeerTakesNoDescriptorButTheSocket) {
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto before = open_descriptors();
  const auto stop = std::make_shared<ExchangeStop>();
  const std::unique_ptr<BacnetExchange> exchange = Exchange(TestClientSettings(), nullptr, stop);
  ASSERT_TRUE(exchange->SendReadProperty(peer_.Address(), RequestFor22199()));
  const std::optional<Datagram> request = peer_.Next();
  ASSERT_TRUE(request);
  peer_.Send(request->from, AckMessage(InvokeIdOf(*request).value_or(0), 4.0f));
  EXPECT_EQ(exchange->ReceiveValue(), 4.0f);
  EXPECT_EQ(open_descriptors() - before, 1);
}

}  // namespace
}  // namespace bacnet
