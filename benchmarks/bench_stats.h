/*
 * Sums up measured durations by sorting a copy of the samples and picking entries by rank, without
 * interpolation.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Order statistics of measured durations, in microseconds.
struct Spread {
  double min = 0;
  double median = 0;
  double p99 = 0;
  std::size_t count = 0;
};

inline Spread SpreadOf(std::vector<double> samples) {
  Spread spread;
  spread.count = samples.size();
  if (samples.empty()) return spread;
  std::sort(samples.begin(), samples.end());
  spread.min = samples.front();
  // For an even count this is the upper middle sample: index 2 of 4.
  spread.median = samples[samples.size() / 2];
  // 200 samples give index 198; with 100 or fewer it is the largest sample.
  spread.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return spread;
}

inline double Microseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}
