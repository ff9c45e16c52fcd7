#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bacnet/codec/types.h"
#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// How long a request waits for its answer after each send, and how often it
// is sent again (the APDU timeout and number of APDU retries of ASHRAE 135
// clause 5.4).
struct RequestTiming {
  std::chrono::milliseconds timeout{3000};
  unsigned retries = 0;  // sends after the first

  // timeout x (retries + 1) from now: the longest a request waits.
  std::chrono::steady_clock::time_point Deadline() const;
};

// One datagram sent each time the request is: a Who-Is may go to several
// addresses at once.
struct Outgoing {
  Endpoint to;
  Bytes bytes;
};

enum class Take { kSkip, kDone };

// What the datagrams that arrive mean to the request waiting for them. The
// bytes live only during the call.
class Answer {
 public:
  virtual Take Judge(const Endpoint& from, const std::uint8_t* data, std::size_t size) = 0;

 protected:
  ~Answer() = default;
};

struct Ending {
  enum class Kind { kAnswered, kTimeout, kStopped, kSendFailure };
  Kind kind = Kind::kTimeout;
  unsigned sends = 0;
  unsigned skipped = 0;  // thrown away before the first send, or skipped by the answer
  std::string error;     // kSendFailure: why
  Endpoint unsent;       // kSendFailure: where the datagram did not go
  std::chrono::steady_clock::duration waited{};  // from the first send
};

// The client's one way of asking a peer over a socket: invoke ids, sends
// again after each timeout, the request's deadline, and the stop that ends
// every wait at once. A request that ended without its answer may still
// get one late: what is queued is then thrown away, unread, before the next
// request is sent; a flood of them cannot hold the sender. One request at a
// time.
class RequestEngine {
 public:
  // Raising stop (when given) ends a wait and refuses any further send; the
  // transport's own waits should end by it too (opened with it).
  RequestEngine(UdpTransport& transport, std::shared_ptr<const ExchangeStop> stop);

  std::uint8_t NextInvokeId();  // wraps after 255

  // Sends the request; its wait is Await's. Nothing once sent; how the
  // request ended when it could not be.
  std::optional<Ending> Send(std::vector<Outgoing> sends, RequestTiming timing,
                             std::chrono::steady_clock::time_point deadline);
  // Waits for the answer to the request sent last, sending it again after
  // each timeout, until its deadline.
  Ending Await(Answer& answer);
  // Both, with the deadline of the timing.
  Ending Exchange(std::vector<Outgoing> sends, RequestTiming timing, Answer& answer);

  bool Stopped() const { return stop_ && stop_->Raised(); }

 private:
  struct Pending {
    std::vector<Outgoing> sends;
    RequestTiming timing;
    std::chrono::steady_clock::time_point deadline;  // of the whole request
    std::chrono::steady_clock::time_point sent_at;
    unsigned stale = 0;
  };
  // Longer than any reply that holds a number, an error, a reject or an abort.
  using ShortDatagram = std::array<std::uint8_t, 128>;

  std::optional<Arrival> ReceiveShort(ShortDatagram& copy, std::optional<Take>& judged, Answer& answer,
                                      std::chrono::steady_clock::time_point until);
  bool SendAll(const std::vector<Outgoing>& sends, Ending& ending);

  UdpTransport& transport_;
  const std::shared_ptr<const ExchangeStop> stop_;
  std::uint8_t next_invoke_id_ = 0;
  bool drain_before_send_ = false;
  std::optional<Pending> pending_;
};

}  // namespace bacnet
