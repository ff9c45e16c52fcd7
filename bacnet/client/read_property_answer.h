#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "bacnet/client/request_engine.h"
#include "bacnet/codec/reply.h"

namespace bacnet {

inline const ReplyOutcome& OutcomeOf(const ReplyOutcome& reply) { return reply; }
inline const ReplyOutcome& OutcomeOf(const PropertyReply& reply) { return reply.outcome; }
inline void Interpret(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id,
                      const PropertyReference& request, ReplyOutcome& reply) {
  reply = InterpretReply(data, size, invoke_id, request);
}
inline void Interpret(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id,
                      const PropertyReference& request, PropertyReply& reply) {
  reply = InterpretPropertyReply(data, size, invoke_id, request);
}

// The answer to one ReadProperty from one peer: a value (a number, as
// ReplyOutcome; of any type, as PropertyReply), an Error, a Reject or an
// Abort for the request ends the wait. Anything else is skipped; the last
// malformed reply is kept, for a wait that ends without an answer.
template <typename Reply>
class ReadPropertyAnswer final : public Answer {
 public:
  ReadPropertyAnswer(const Endpoint& peer, std::uint8_t invoke_id, const PropertyReference& reference)
      : peer_(peer), invoke_id_(invoke_id), reference_(reference) {}

  Take Judge(const Endpoint& from, const std::uint8_t* data, std::size_t size) override {
    if (from != peer_) return Take::kSkip;
    Reply reply;
    Interpret(data, size, invoke_id_, reference_, reply);
    switch (OutcomeOf(reply).kind) {
      case ReplyOutcome::Kind::kValue:
      case ReplyOutcome::Kind::kError:
      case ReplyOutcome::Kind::kReject:
      case ReplyOutcome::Kind::kAbort: reply_ = std::move(reply); return Take::kDone;
      case ReplyOutcome::Kind::kMalformed: malformed_ = std::move(reply); break;
      case ReplyOutcome::Kind::kUnrelated: break;
    }
    return Take::kSkip;
  }

  // Once the wait ended answered.
  const std::optional<Reply>& Answered() const { return reply_; }
  const std::optional<Reply>& LastMalformed() const { return malformed_; }

 private:
  const Endpoint peer_;
  const std::uint8_t invoke_id_;
  const PropertyReference reference_;
  std::optional<Reply> reply_;
  std::optional<Reply> malformed_;
};

}  // namespace bacnet
