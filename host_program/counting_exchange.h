/*
 * Wraps another exchange and passes both calls through unchanged, adding one to a shared counter
 * when a request is not sent or no value comes back. Each call counts on its own.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host_services.h"

namespace loophost {

// A BACnet exchange that counts the reads that failed, sent or answered.
class CountingExchange final : public BacnetExchange {
 public:
  CountingExchange(std::unique_ptr<BacnetExchange> inner, std::atomic<std::uint64_t>& failures)
      : inner_(std::move(inner)), failures_(failures) {}

  bool SendReadProperty(const std::string& peer_address,
                        const ReadPropertyRequest& request) override {
    const bool sent = inner_->SendReadProperty(peer_address, request);
    if (!sent) ++failures_;
    return sent;
  }
  std::optional<float> ReceiveValue() override {
    std::optional<float> value = inner_->ReceiveValue();
    if (!value) ++failures_;
    return value;
  }

 private:
  std::unique_ptr<BacnetExchange> inner_;
  // Not owned: the counter must outlive this exchange. Being atomic, it can be shared by exchanges
  // on several threads.
  std::atomic<std::uint64_t>& failures_;
};

}  // namespace loophost
