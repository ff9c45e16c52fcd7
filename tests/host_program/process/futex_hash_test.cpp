#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "host_program/process/futex_hash.h"

namespace {

// The slots the kernel reports, -1 where it has no private futex hash.
int Slots() { return prctl(78, 2, 0, 0, 0); }

}  // namespace

TEST(FutexHash, GrowsToASlotPerSleepingThreadAndNeverShrinks) {
  if (Slots() < 0) {
    // A kernel before 6.17: one hash for all, which nothing changes.
    EXPECT_EQ(loophost::FitFutexHash(20000), 0u);
    EXPECT_LT(Slots(), 0);
    return;
  }
  EXPECT_EQ(loophost::FitFutexHash(20000), 32768u);
  EXPECT_EQ(Slots(), 32768);
  EXPECT_EQ(loophost::FitFutexHash(100), 32768u);
  EXPECT_EQ(Slots(), 32768);
}
