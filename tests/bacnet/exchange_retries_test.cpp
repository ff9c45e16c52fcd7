// Retries with the same invoke id, against a peer that answers late, twice,
// with a stale invoke id, or with an Error on the retry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "bacnet/codec/error_service.h"
#include "exchange_test_support.h"
#include "scripted_peer.h"
#include "scripted_replies.h"

namespace bacnet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExchangeRetries : public ::testing::Test {
 protected:
  // Each exchange reports into reports_ through `this`, so it must be gone before the fixture is;
  // the tests hold it in a local variable.
  std::unique_ptr<BacnetExchange> Exchange(unsigned retries) {
    ClientSettings settings = TestClientSettings();
    settings.retries = retries;
    return MakeBacnetIpExchange(
        settings, ExchangeHooks{nullptr, [this](const ReadReport& r) { reports_.push_back(r); }, {}});
  }
  // The request a read sends, and the invoke id it carries.
  Datagram Request() {
    // A helper that returns a value cannot use ASSERT_TRUE, so a missing request is recorded as a
    // failure and the test goes on with an empty datagram.
    std::optional<Datagram> request = peer_.Next();
    EXPECT_TRUE(request);
    return request.value_or(Datagram{});
  }
  // Falls back to 0 when no invoke id can be read, so the result is meaningful only for a real
  // request.
  std::uint8_t Id(const Datagram& request) { return InvokeIdOf(request).value_or(0); }
  // Sends a request and waits for its reply on another thread, so that the
  // test can play the peer meanwhile.
  std::future<std::optional<float>> StartRead(BacnetExchange& exchange) {
    // The send runs on the test's thread and only the wait moves to the other one. The exchange is
    // captured by reference and must outlive the future, and reports_ may be read only after get()
    // has returned.
    EXPECT_TRUE(exchange.SendReadProperty(peer_.Address(), RequestFor22199()));
    return std::async(std::launch::async, [&exchange] { return exchange.ReceiveValue(); });
  }

  ScriptedPeer peer_;
  std::vector<ReadReport> reports_;
};

// Lets the first send go unanswered, then answers twice with the same id. One reply ends the read,
// and the other must not disturb the read that follows.
TEST_F(ExchangeRetries, ResendTheSameRequestAndTakeAReplyToTheFirstSendOnce) {
  const std::unique_ptr<BacnetExchange> exchange = Exchange(3);
  CapturedOutput output;
  std::future<std::optional<float>> read = StartRead(*exchange);
  const Datagram first = Request();
  // Comes about 300 ms after the first, since a retry waits for the timeout.
  const Datagram second = Request();  // the first went unanswered within the timeout
  EXPECT_EQ(second.bytes, first.bytes) << "a retry repeats the request, invoke id and all";
  // The answer to the first send, late, and then the one to the second.
  peer_.Send(first.from, AckMessage(Id(first), 5.0f));
  peer_.Send(first.from, AckMessage(Id(first), 5.0f));
  EXPECT_EQ(read.get(), 5.0f);

  // The duplicate is not taken for the next read.
  read = StartRead(*exchange);
  const Datagram next = Request();
  // A fresh id for each read is what lets the exchange tell the leftover duplicate from the new
  // reply; the differing values, 5.0 and 6.0, would show a mix-up.
  EXPECT_NE(Id(next), Id(first));
  peer_.Send(next.from, AckMessage(Id(next), 6.0f));
  EXPECT_EQ(read.get(), 6.0f);
  EXPECT_THAT(output.Lines(), IsEmpty());
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].outcome, ReadOutcome::kValue);
  // At least one and not exactly one: if the test's thread is slow to answer, another retry may go
  // out first.
  EXPECT_GE(reports_[0].retries, 1u);
  EXPECT_EQ(reports_[1].retries, 0u);
}

// The wrong reply carries the id just before the right one. It must count as skipped while the
// retry goes on waiting for its own.
TEST_F(ExchangeRetries, SkipAStaleInvokeIdDuringTheRetry) {
  const std::unique_ptr<BacnetExchange> exchange = Exchange(1);
  std::future<std::optional<float>> read = StartRead(*exchange);
  // Takes the first send off the peer's queue, so that the next request seen is the retry.
  Request();
  const Datagram second = Request();
  peer_.Send(second.from, AckMessage(static_cast<std::uint8_t>(Id(second) - 1), 1.0f));
  peer_.Send(second.from, AckMessage(Id(second), 2.0f));
  EXPECT_EQ(read.get(), 2.0f);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].retries, 1u);
  EXPECT_EQ(reports_[0].skipped, 1u);
}

// Three retries are allowed but only one is used, because an Error is an answer and ends the read.
TEST_F(ExchangeRetries, AnErrorOnTheRetryEndsTheReadWithoutAnotherSend) {
  const std::unique_ptr<BacnetExchange> exchange = Exchange(3);
  CapturedOutput output;
  std::future<std::optional<float>> read = StartRead(*exchange);
  Request();
  const Datagram second = Request();
  peer_.Send(second.from,
             EncodeUnicastMessage(false, EncodeError(Id(second), kServiceReadProperty,
                                                     ErrorInfo{kErrorClassObject, kErrorCodeUnknownObject})));
  EXPECT_FALSE(read.get());
  // Listens for 600 ms, twice the interval after which another retry would have gone out.
  EXPECT_FALSE(peer_.Next(kTestTimeout * 2)) << "no retry after an Error";
  // The numbers are those of the two constants sent: kErrorClassObject is 1 and
  // kErrorCodeUnknownObject is 31.
  EXPECT_THAT(output.Lines(), ElementsAre(LogLine(peer_.Address(), "error class 1 code 31")));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].outcome, ReadOutcome::kError);
  EXPECT_EQ(reports_[0].retries, 1u);
}

TEST_F(ExchangeRetries, RejectAndAbortEndTheReadAtOnce) {
  const std::unique_ptr<BacnetExchange> exchange = Exchange(3);
  for (const bool reject : {true, false}) {
    reports_.clear();
    ASSERT_TRUE(exchange->SendReadProperty(peer_.Address(), RequestFor22199()));
    const Datagram request = Request();
    peer_.Send(request.from, EncodeUnicastMessage(
                                 false, reject ? EncodeReject(Id(request), 0) : EncodeAbort(Id(request), 0)));
    EXPECT_FALSE(exchange->ReceiveValue());
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].outcome, reject ? ReadOutcome::kReject : ReadOutcome::kAbort);
    EXPECT_EQ(reports_[0].retries, 0u);
  }
}

TEST_F(ExchangeRetries, AnUnansweredReadSendsRetriesPlusOneTimesThenTimesOut) {
  for (const unsigned retries : {0u, 2u}) {
    reports_.clear();
    const std::unique_ptr<BacnetExchange> exchange = Exchange(retries);
    CapturedOutput output;
    ASSERT_TRUE(exchange->SendReadProperty(peer_.Address(), RequestFor22199()));
    EXPECT_FALSE(exchange->ReceiveValue());
    std::vector<int> ids;
    while (const std::optional<Datagram> request = peer_.Next(std::chrono::milliseconds(100)))
      ids.push_back(Id(*request));
    EXPECT_EQ(ids, std::vector<int>(retries + 1, ids.empty() ? -1 : ids[0])) << retries;
    const std::string reason = retries == 0 ? "timeout after 300 ms" : "timeout after 3 sends of 300 ms";
    EXPECT_THAT(output.Lines(), ElementsAre(LogLine(peer_.Address(), reason)));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].outcome, ReadOutcome::kTimeout);
    EXPECT_EQ(reports_[0].retries, retries);
  }
}

}  // namespace
}  // namespace bacnet
