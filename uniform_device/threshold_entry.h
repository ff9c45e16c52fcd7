#pragma once

#include <string>
#include <tuple>

// alarm id, threshold, recovery threshold, active, level
using ThresholdEntry = std::tuple<std::string, float, float, bool, int>;

enum ThresholdEntryField { kAlarmId = 0, kThreshold, kRecovery, kActive, kLevel };
