#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/client/client_settings.h"
#include "bacnet/transport/exchange_stop.h"
#include "host_program/history/history_writer.h"
#include "host_program/record/point_labels.h"

namespace loophost {

// Reads what a device's seven inputs say they measure (object-name and
// units) on threads of its own, never a device's, and hands them to the
// writer as points, and to `labels` for the device's records: a device asks once it knows where its peer is (at its
// first request, and when a device bound by instance moved) and goes on with
// its passes. Each read waits as a device's does, settings.timeout for each
// of settings.retries + 1 sends; the first request left unanswered ends the
// device's reading (the device is silent, or gone). Raising the device's
// stop ends its reading at once, waiting or queued; the reading holds the
// device's stop only weakly (a reading of its own follows it), so a device
// made anew at the same address gets a switch of its own. An input that answered
// neither property gets a point without either, so it keeps its number as
// its label; a device that did not answer leaves its points as they were.
// Logged on std::cout, one line a reading: "bacnet device N <address>:
// names and units of N of 7 inputs read", "... names and units not read:
// no answer" or "... names and units not read: REASON".
class PointReader {
 public:
  PointReader(bacnet::ClientSettings settings, std::shared_ptr<HistoryWriter> writer,
              LabelRegistry& labels, unsigned threads = 2);
  // Ends the readings under way at once, drops those queued and waits for
  // the threads.
  ~PointReader();
  PointReader(const PointReader&) = delete;
  PointReader& operator=(const PointReader&) = delete;

  // Returns at once. `address`: "host" or "host:port". A reading of the
  // same data id still queued takes the new address instead.
  void Read(unsigned data_id, const std::string& address,
            const std::shared_ptr<const bacnet::ExchangeStop>& device_stop);

 private:
  struct Job {
    unsigned data_id;
    std::string address;
    std::weak_ptr<const bacnet::ExchangeStop> device_stop;
  };

  void Run();
  // `stop`: the reading's own, which the device's stop leads.
  void ReadPoints(const Job& job, const std::shared_ptr<bacnet::ExchangeStop>& stop);

  const bacnet::ClientSettings settings_;
  const std::shared_ptr<HistoryWriter> writer_;
  LabelRegistry& labels_;
  const unsigned thread_count_;
  std::mutex mutex_;  // the queue, running_, stopping_ and the threads
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::vector<std::shared_ptr<bacnet::ExchangeStop>> running_;  // the own stops of readings under way
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // started by the first Read
};

}  // namespace loophost
