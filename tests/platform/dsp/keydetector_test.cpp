#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/dsp/keydetector.h"

namespace dj::dsp {
namespace {

constexpr double kKeyRate = 44100.0;

// MIDI note numbers of each chord, played for two seconds each with a few
// harmonics, in several octaves.
std::vector<float> chords(const std::vector<std::vector<int>>& progression, int repeats) {
  const int chordFrames = static_cast<int>(2.0 * kKeyRate);
  std::vector<float> s;
  for (int r = 0; r < repeats; ++r) {
    for (const auto& chord : progression) {
      const std::size_t start = s.size();
      s.resize(start + chordFrames, 0.0f);
      for (int note : chord) {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        for (int h = 1; h <= 4; ++h) {
          for (int i = 0; i < chordFrames; ++i) {
            const double env = std::min(1.0, i / 400.0) * std::min(1.0, (chordFrames - i) / 400.0);
            s[start + i] += static_cast<float>(
                0.08 / h * env * std::sin(2 * std::numbers::pi * hz * h * i / kKeyRate));
          }
        }
      }
    }
  }
  return s;
}

KeyDetector::Result detect(const std::vector<float>& mono) {
  KeyDetector detector(kKeyRate, 2);
  for (std::size_t done = 0; done < mono.size(); done += 4096) {
    const int n = static_cast<int>(std::min<std::size_t>(4096, mono.size() - done));
    const float* planes[2] = {mono.data() + done, mono.data() + done};
    EXPECT_TRUE(detector.process(planes, n));
  }
  return detector.result();
}

// Chord loops in a key, and two whose notes lean to another key (the
// relative major, the key a fourth up) but which keep the key whose tonic
// chord they play; their short stretches agree less often with the whole.
TEST(KeyDetector, FindsTheKeyOfChordProgressions) {
  struct Case {
    int key;
    std::vector<std::vector<int>> progression;
    float minStrength = 0.3f;
  } cases[] = {
      // C major: C - F - G - C
      {3, {{48, 60, 64, 67}, {53, 60, 65, 69}, {55, 59, 62, 67}, {48, 60, 64, 67}}},
      // A minor: Am - Dm - E - Am
      {12, {{45, 57, 60, 64}, {50, 57, 62, 65}, {52, 56, 59, 64}, {45, 57, 60, 64}}},
      // G major: G - C - D - G
      {10, {{43, 55, 59, 62}, {48, 55, 60, 64}, {50, 57, 62, 66}, {43, 55, 59, 62}}},
      // E minor: Em - Am - B - Em
      {19, {{40, 55, 59, 64}, {45, 57, 60, 64}, {47, 54, 59, 63}, {40, 55, 59, 64}}},
      // F# minor: F#m - E - D - C#m, more of A major's notes than its own,
      // never an A major chord
      {21, {{42, 54, 57, 61}, {40, 52, 56, 59}, {38, 50, 54, 57}, {37, 49, 52, 56}}, 0.1f},
      // E major: E - D - A - E, every note of A major, its chord once
      {7, {{40, 52, 56, 59}, {38, 50, 54, 57}, {45, 52, 57, 61}, {40, 52, 56, 59}}, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KeyDetector::keyName(c.key));
    const auto r = detect(chords(c.progression, 2));
    EXPECT_EQ(r.key, c.key) << KeyDetector::keyName(r.key);
    EXPECT_GT(r.strength, c.minStrength);
    EXPECT_EQ(r.tuningHz, 440.0f);
  }
}

TEST(KeyDetector, SilenceHasNoKeyAndNamesFollowTheIndex) {
  const auto r = detect(std::vector<float>(static_cast<std::size_t>(5 * kKeyRate), 0.0f));
  EXPECT_EQ(r.key, -1);
  EXPECT_EQ(KeyDetector::keyName(0), "A major");
  EXPECT_EQ(KeyDetector::keyName(3), "C major");
  EXPECT_EQ(KeyDetector::keyName(12), "A minor");
  EXPECT_EQ(KeyDetector::keyName(23), "G# minor");
  EXPECT_EQ(KeyDetector::keyName(-1), "");
  EXPECT_EQ(KeyDetector::keyName(24), "");
}

}  // namespace
}  // namespace dj::dsp
