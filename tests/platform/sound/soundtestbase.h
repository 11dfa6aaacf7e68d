#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/soundapi.h"

namespace dj::test {

// Binds the linked sound modules for one test and collects what they log.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path in the test's private home.
  static std::string tempPath(const std::string& name);
  // Reads a channel to its end as floats.
  static std::vector<float> readAll(uint32_t handle);
  // Reads up to `frames` floats from the current position.
  static std::vector<float> readFrames(uint32_t handle, uint32_t channels, int64_t frames);
  static uint64_t lengthFrames(uint32_t handle);

  static const snd_core_api& core() { return dj::snd::core(); }
  std::vector<std::string> logged();
  // The same with each line's level (SND_LOG_*).
  std::vector<std::pair<int, std::string>> loggedWithLevels();
  void clearLogged();

 private:
  static void collect(void* user, int level, const char* message);
  std::mutex m_logMutex;
  std::vector<std::pair<int, std::string>> m_log;
};

}  // namespace dj::test
