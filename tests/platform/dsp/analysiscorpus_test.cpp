// Tempo, first beat and key of the synthetic song corpus, measured the way
// tempo estimators are scored: Acc1 (within 4 % of the true tempo), Acc2
// (within 4 % of it or of 2x, 1/2x, 3x, 1/3x) and the MIREX-weighted key
// score. The whole table is printed; each failing song names the truth and
// what was found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dsp/beattracker.h"
#include "platform/dsp/keydetector.h"
#include "tests/support/musiccorpus.h"

namespace dj::dsp {
namespace {

using dj::test::SongSpec;

constexpr int kRate = 44100;
constexpr int kBlock = 4096;

struct Found {
  double bpm = 0.0;
  std::vector<double> beats;  // seconds
  int key = -1;
};

Found analyse(const SongSpec& song) {
  const std::vector<float> samples = dj::test::renderSong(song, kRate, 2);
  BeatTracker tracker(kRate, 2);
  KeyDetector keys(kRate, 2);
  std::vector<float> left(kBlock), right(kBlock);
  const std::size_t frames = samples.size() / 2;
  for (std::size_t done = 0; done < frames; done += kBlock) {
    const int n = int(std::min<std::size_t>(kBlock, frames - done));
    for (int i = 0; i < n; ++i) {
      left[i] = samples[2 * (done + i)];
      right[i] = samples[2 * (done + i) + 1];
    }
    const float* planes[2] = {left.data(), right.data()};
    EXPECT_TRUE(tracker.process(planes, n));
    EXPECT_TRUE(keys.process(planes, n));
  }
  Found found;
  if (tracker.analyse()) {
    found.bpm = tracker.bpm();
    for (int i = tracker.firstBeatEntry(); i < tracker.beatCount(); i += 2) {
      found.beats.push_back(double(tracker.beat(i).frame) / kRate);
    }
  }
  found.key = keys.result().key;
  return found;
}

bool within4Percent(double found, double truth) { return std::fabs(found - truth) <= 0.04 * truth; }

// How far the found grid lies from the true first beat: the distance of the
// nearest found beat.
// A grid may begin a beat later when the true first beat lies at the very
// start of the track.
double firstBeatError(const Found& found, const SongSpec& song) {
  double best = 1.0;
  for (double b : found.beats) {
    for (double truth : {song.firstBeat, song.firstBeat + 60.0 / song.bpm}) {
      best = std::min(best, std::fabs(b - truth));
    }
  }
  return best;
}

TEST(AnalysisCorpus, TempoFirstBeatAndKeyOfEverySong) {
  const auto songs = dj::test::tempoCorpus();
  ASSERT_GE(songs.size(), 24u);
  int acc1 = 0, acc2 = 0, onTime = 0;
  double keyScore = 0.0;
  std::string failures;
  std::printf("%-20s %7s %8s %6s %8s %-10s %-10s %5s\n", "song", "truth", "found", "acc", "beat ms",
              "key", "found key", "mirex");
  for (const SongSpec& song : songs) {
    const Found f = analyse(song);
    const bool a1 = within4Percent(f.bpm, song.bpm);
    bool a2 = false;
    for (double m : {1.0, 2.0, 0.5, 3.0, 1.0 / 3.0}) a2 = a2 || within4Percent(f.bpm, song.bpm * m);
    const double beatError = firstBeatError(f, song);
    const double score = dj::test::mirexKeyScore(song.key, f.key);
    acc1 += a1;
    acc2 += a2;
    onTime += beatError <= 0.020;
    keyScore += score;
    std::printf("%-20s %7.2f %8.2f %6s %8.1f %-10s %-10s %5.1f\n", song.name.c_str(), song.bpm, f.bpm,
                a1 ? "1" : a2 ? "2" : "-", beatError * 1000.0, KeyDetector::keyName(song.key).c_str(),
                KeyDetector::keyName(f.key).c_str(), score);
    if (!a1 || beatError > 0.020 || score < 1.0) {
      char line[200];
      std::snprintf(line, sizeof line, "%s: truth %.2f BPM, first beat %.3f s, %s; found %.2f BPM, beat %.1f ms off, %s\n",
                    song.name.c_str(), song.bpm, song.firstBeat, KeyDetector::keyName(song.key).c_str(),
                    f.bpm, beatError * 1000.0, KeyDetector::keyName(f.key).c_str());
      failures += line;
    }
  }
  const double n = double(songs.size());
  std::printf("Acc1 %.1f %%, Acc2 %.1f %%, first beat within 20 ms %.1f %%, key MIREX %.3f\n",
              100.0 * acc1 / n, 100.0 * acc2 / n, 100.0 * onTime / n, keyScore / n);
  std::printf("%s", failures.c_str());
  EXPECT_GE(acc1, 0.95 * n);
  EXPECT_EQ(acc2, int(songs.size()));
  EXPECT_GE(onTime, 0.90 * n);
  EXPECT_GE(keyScore / n, 0.9);
}

TEST(AnalysisCorpus, NoPulseNoTempo) {
  for (const SongSpec& song : dj::test::pulselessCorpus()) {
    const Found f = analyse(song);
    EXPECT_EQ(f.bpm, 0.0) << song.name;
    EXPECT_TRUE(f.beats.empty()) << song.name;
  }
}

}  // namespace
}  // namespace dj::dsp
