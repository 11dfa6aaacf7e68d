// What the analysis finds in generated files: tempo and beats, key and
// loudness, as the library receives them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "audio/deck/bassdetectbpmthread.h"
#include "platform/dsp/keydetector.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/analysisfixtures.h"

namespace dj::audio {
namespace {

using dj::test::AnalysisRecorder;
using dj::test::Fixture;

class AnalysisResults : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }

  // Analyses one file written from `fixture` as request id 7.
  void analyse(const Fixture& fixture) {
    path = dir.filePath("track.wav");
    ASSERT_TRUE(dj::test::writeWav(path, fixture));
    BassDetectBPMThread thread({AnalyzeRequest{path, 0, 7, true, 0.0f}});
    AnalysisRecorder recorder(thread);
    thread.start();
    thread.wait();
    report = recorder.finalReport(7);
    bpm = recorder.bpmResults(7);
    // (assignment keeps the target's flag)
    bpmFlag = recorder.bpmResults(7).flag;
    key = recorder.keyResults(7);
    ASSERT_EQ(report.status, 2);
    ASSERT_EQ(report.path, path);
    ASSERT_EQ(bpm.path, path);
    ASSERT_EQ(key.path, path);
  }

  QTemporaryDir dir;
  QString path;
  AudioAnalyzeData report;
  AUDIOBPMResults bpm;
  bool bpmFlag = false;
  AUDIOKeyResults key;
};

struct TempoCase {
  const char* name;
  double bpm;
  bool drums;
};

class AnalysisTempo : public AnalysisResults, public testing::WithParamInterface<TempoCase> {};

TEST_P(AnalysisTempo, FindsTempoAndOneEntryPerBeat) {
  const TempoCase c = GetParam();
  const double firstBeat = 0.37;
  const double seconds = 30.0;
  analyse(c.drums ? dj::test::drumTrack(c.bpm, firstBeat, seconds)
                  : dj::test::clickTrack(c.bpm, firstBeat, seconds));
  EXPECT_NEAR(bpm.bpm, c.bpm, 0.1);
  EXPECT_FLOAT_EQ(report.bpm, static_cast<float>(bpm.bpm));
  EXPECT_EQ(bpm.timeSignature, 4);
  EXPECT_EQ(bpm.trackerValue, 0);
  EXPECT_TRUE(bpmFlag);

  // The midpoints are gone: one entry per beat, each on the true grid.
  const double period = 60.0 / c.bpm;
  ASSERT_GT(bpm.beats.size(), static_cast<qsizetype>(seconds / period) - 3);
  EXPECT_LT(bpm.beats.first().time, period + 0.010);
  double worst = 0.0;
  for (qsizetype i = 0; i < bpm.beats.size(); ++i) {
    const double t = bpm.beats[i].time;
    const double k = std::round((t - firstBeat) / period);
    worst = std::max(worst, std::fabs(t - (firstBeat + k * period)));
    EXPECT_EQ(bpm.beats[i].trackerValue, 0.0f);
    if (i > 0) {
      EXPECT_NEAR(t - bpm.beats[i - 1].time, period, 0.001);
    }
  }
  EXPECT_LT(worst, 0.010);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AnalysisTempo,
    testing::Values(TempoCase{"click90", 90, false}, TempoCase{"click120", 120, false},
                    TempoCase{"click128", 128, false}, TempoCase{"click174", 174, false},
                    TempoCase{"drums90", 90, true}, TempoCase{"drums120", 120, true},
                    TempoCase{"drums128", 128, true}, TempoCase{"drums174", 174, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
  int key;
  std::vector<std::vector<int>> progression;
};

class AnalysisKey : public AnalysisResults, public testing::WithParamInterface<KeyCase> {};

TEST_P(AnalysisKey, FindsTheKeyOfAChordProgression) {
  const KeyCase c = GetParam();
  analyse(dj::test::chords(c.progression, 2));
  EXPECT_EQ(key.key, c.key) << dj::dsp::KeyDetector::keyName(key.key);
  EXPECT_EQ(report.key, c.key);
  EXPECT_GT(key.keyValue, 0.3f);
  EXPECT_EQ(key.tuningHz, 440.0f);
  EXPECT_TRUE(key.flag);
}

INSTANTIATE_TEST_SUITE_P(
    Progressions, AnalysisKey,
    testing::Values(
        // C major: C - F - G - C
        KeyCase{3, {{48, 60, 64, 67}, {53, 60, 65, 69}, {55, 59, 62, 67}, {48, 60, 64, 67}}},
        // A minor: Am - Dm - E - Am
        KeyCase{12, {{45, 57, 60, 64}, {50, 57, 62, 65}, {52, 56, 59, 64}, {45, 57, 60, 64}}},
        // G major: G - C - D - G
        KeyCase{10, {{43, 55, 59, 62}, {48, 55, 60, 64}, {50, 57, 62, 66}, {43, 55, 59, 62}}},
        // E minor: Em - Am - B - Em
        KeyCase{19, {{40, 55, 59, 64}, {45, 57, 60, 64}, {47, 54, 59, 63}, {40, 55, 59, 64}}}),
    [](const auto& info) {
      std::string name = dj::dsp::KeyDetector::keyName(info.param.key);
      for (char& ch : name) {
        if (ch == ' ' || ch == '#') ch = '_';
      }
      return name;
    });

// A 1 kHz sine of peak level L dBFS in both channels measures L LUFS. Both
// half-waves count: flushing every sample below a tiny positive threshold
// (negative ones included) would read about 3 dB low.
TEST_F(AnalysisResults, SineMeasuresItsCalibratedLoudness) {
  analyse(dj::test::sine(-20.0, 1000.0, 6.0, 48000, 2));
  EXPECT_NEAR(report.loudness, -20.0f, 0.1f);
  // A plain tone has no pulse, hence no tempo.
  EXPECT_EQ(bpm.bpm, -1.0);
  EXPECT_TRUE(bpm.beats.isEmpty());
  EXPECT_EQ(report.bpm, -1.0f);
}

TEST_F(AnalysisResults, SilenceHasNoTempoKeyOrLoudness) {
  analyse(dj::test::silence(6.0, 44100, 2));
  EXPECT_EQ(bpm.bpm, -1.0);
  EXPECT_TRUE(bpm.beats.isEmpty());
  EXPECT_EQ(key.key, -1);
  EXPECT_EQ(report.key, -1);
  // -9999 is what the library stores for "not measured"; automatic gain
  // then keeps the deck's default gain.
  EXPECT_EQ(report.loudness, -9999.0f);
}

// An offset (DC) alone is silence too: no loudness for automatic gain to
// act on.
TEST_F(AnalysisResults, AnOffsetHasNoLoudness) {
  dj::test::Fixture offset = dj::test::silence(6.0, 44100, 2);
  for (float& v : offset.samples) v = 0.25f;
  analyse(offset);
  EXPECT_EQ(report.loudness, -9999.0f);
}

}  // namespace
}  // namespace dj::audio
