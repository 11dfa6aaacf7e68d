/*
 * Checks how a parameter's range and current value become an AudioProp, and how the error
 * reporters record a failure. The reporters fetch their code through two installable functions and
 * keep the last report separately for each thread.
 */
#include "audio/records/basserror.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/records/enginerecords.h"

namespace dj::audio {
namespace {

TEST(ParameterMapping, AudioPropTable) {
  struct Case {
    const char* name;
    control_param param;
    double current;
    bool centred;
    double steps;
  } cases[] = {
      {"min = max", control_param(5, 5, 5), 5, false, 0},
      {"centred default", control_param(-12, 12, 0), 0, true, 16383},
      {"uneven centred default", control_param(-19.2361, 4.7639, -7.2361), -7.2361, true, 16383},
      {"master volume half", control_param(0, 1, 1), 0.5, false, 16383},
      {"plain maximum", control_param(0, 100, 50), 100, false, 32766},
      {"centred minimum", control_param(-6, 6, 0), -6, true, 0},
  };
  // Each case is copied because the loop writes its current value; the constructor takes only
  // minimum, maximum and default. Where the range is not empty, steps equals (current - min) /
  // (max - min) * 32766, so 0.5 in 0 to 1 gives 16383.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.param.current = c.current;
    const QVariant v = makeAudioPropVariant(c.param, c.centred);
    ASSERT_STREQ(v.typeName(), "dj::AudioProp");
    const auto prop = v.value<AudioProp>();
    EXPECT_NEAR(prop.steps, c.steps, 1e-6);
    EXPECT_EQ(prop.value, c.current);
    EXPECT_EQ(prop.defaultValue, c.param.default_value);
  }
}

// The two codes differ so that a report reveals which reader supplied it.
int deviceCode() { return 41; }
int lowLatencyCode() { return 7; }

TEST(ErrorReporters, ReadTheLayersCodeOnTheCallingThread) {
  logBassError("x.cpp", "f", 1);
  EXPECT_EQ(lastErrorReport().code, 0) << "no layer installed";
  setErrorCodeReaders(deviceCode, lowLatencyCode);
  logBassError("splittermanager.cpp", "dj::audio::SplitterManager::PlaySplitters", 120);
  EXPECT_EQ(lastErrorReport().code, 41);
  EXPECT_EQ(lastErrorReport().line, 120);
  std::thread other([] {
    EXPECT_EQ(lastErrorReport().code, 0) << "each thread keeps its own report";
    logASIOError("audiomixer.cpp", "dj::audio::AudioMixer::open", 9);
    EXPECT_EQ(lastErrorReport().code, 7);
  });
  // Joining first ensures the other thread's report was made before this thread's is checked
  // again.
  other.join();
  EXPECT_EQ(lastErrorReport().code, 41);
  // Removes the readers, as the first check of this test needs none installed.
  setErrorCodeReaders(nullptr, nullptr);
}

}  // namespace
}  // namespace dj::audio
