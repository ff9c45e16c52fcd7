#pragma once

// What nearly every test file includes and none of them changes: GoogleTest
// and the standard library, parsed once per build (see zelk_add_gtest).
// Only headers outside this project belong here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
