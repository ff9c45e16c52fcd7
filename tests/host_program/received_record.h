#pragma once

#include <chrono>
#include <string>

#include "host_program/record/loop_record.h"

// The record the host's services make of bytes handed over now, its time
// read in the zone as it is at the call.
inline loophost::LoopRecord ReceivedRecord(unsigned data_id, const std::string& model,
                                           const unsigned char* data, unsigned length) {
  loophost::LocalClock clock;
  return loophost::MakeLoopRecord(data_id, model, data, length, std::chrono::system_clock::now(), clock);
}
