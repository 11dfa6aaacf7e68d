// A loaded deck playing through its deck mixer and splitters to the master
// output of the null device.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/scratcher.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

// The level of the default deck at the master: the default gain, volume 50
// and the master stage's +3 dB.
float defaultScale() {
  return std::pow(10.0f, BassStream::kGainDefault / 20.0f) * 0.5f * AudioMixer::kMasterBoost;
}

// Lets the decode ring fill its first blocks before the deck plays: waits
// until its decoder has nothing left to do (10 s at most).
void letTheRingFill(const BassStream& d) {
  const BassCircularBuffer* ring = d.ring();
  ASSERT_NE(ring, nullptr);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ring->isSettled()) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the decode ring never filled";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(DeckTest, PlaysTheFileSamplesAtTheMaster) {
  BassStream& d = makeDeck(44100);
  const test::Sound sound = test::makeSound(44100, 2, 3 * 44100, noise);
  const QString path = test::homeDir() + "/noise.wav";
  ASSERT_TRUE(test::writeFloatWav(path, sound));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  letTheRingFill(d);
  ASSERT_TRUE(d.play());
  const std::vector<float> out = render(64000);

  // Find where the file's frames start in the output, away from the fade in
  // (later when the decoder was slow to start).
  const float scale = defaultScale();
  const int from = 20000;
  int best = -1;
  for (int lag = 0; lag < 20000 && best < 0; ++lag) {
    bool match = true;
    for (int i = from; i < from + 16 && match; ++i)
      match = std::fabs(out[size_t(2 * (i + lag))] - scale * sound.samples[size_t(2 * i)]) < 1e-5f;
    if (match) best = lag;
  }
  ASSERT_GE(best, 0) << "the file's frames are not at the master";
  for (int i = 2000; i < 40000; ++i) {
    ASSERT_NEAR(out[size_t(2 * (i + best))], scale * sound.samples[size_t(2 * i)], 2e-6) << i;
    ASSERT_NEAR(out[size_t(2 * (i + best) + 1)], scale * sound.samples[size_t(2 * i + 1)], 2e-6)
        << i;
  }
  EXPECT_NEAR(d.getPosition(), (64000 - best) / 44100.0, 0.05);
}

// The amplitude of `frequency` in one channel of `out` at `rate`, and how
// far the channel is from a pure sine of it (root mean square).
std::pair<double, double> sineFit(const std::vector<float>& out, int channel, int first, int count,
                                  double frequency, double rate) {
  double a = 0, b = 0;
  for (int i = first; i < first + count; ++i) {
    const double w = 2 * std::numbers::pi * frequency * i / rate;
    a += out[size_t(2 * i + channel)] * std::sin(w);
    b += out[size_t(2 * i + channel)] * std::cos(w);
  }
  a *= 2.0 / count;
  b *= 2.0 / count;
  double residual = 0;
  for (int i = first; i < first + count; ++i) {
    const double w = 2 * std::numbers::pi * frequency * i / rate;
    const double e = out[size_t(2 * i + channel)] - (a * std::sin(w) + b * std::cos(w));
    residual += e * e;
  }
  return {std::hypot(a, b), std::sqrt(residual / count)};
}

TEST_F(DeckTest, PlaysAFileOfAnotherRateAtTheOutputsRate) {
  BassStream& d = makeDeck(48000);
  // 441 Hz left and 661.5 Hz right: whole cycles in 4800 frames of 48 kHz.
  const test::Sound sound = test::makeSound(44100, 2, 3 * 44100, [](int64_t f, int c) {
    return 0.5f * float(std::sin(2 * std::numbers::pi * (c ? 661.5 : 441.0) * double(f) / 44100.0));
  });
  const QString path = test::homeDir() + "/sine.wav";
  ASSERT_TRUE(test::writeFloatWav(path, sound));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  letTheRingFill(d);
  ASSERT_TRUE(d.play());
  const std::vector<float> out = render(48000);
  const double expected = 0.5 * defaultScale();
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const auto [amplitude, residual] = sineFit(out, c, 24000, 4800, c ? 661.5 : 441.0, 48000);
    EXPECT_NEAR(amplitude, expected, expected * 0.01);
    EXPECT_LT(residual, expected * 0.01);
  }
}

TEST_F(DeckTest, TheEndOfTheTrackStopsAndRewindsTheDeck) {
  BassStream& d = makeDeck(8000);
  const QString path = test::homeDir() + "/short.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(8000, 1, 8000, noise)));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  d.setEndWarningTime(0.25);
  letTheRingFill(d);
  emitted.clear();
  ASSERT_TRUE(d.play());

  ASSERT_TRUE(renderUntil(61, 2.0));
  EXPECT_NEAR(d.getPosition(), 0.75, 0.1);
  EXPECT_EQ(of(61).at(0).channel, 0);
  ASSERT_TRUE(renderUntil(62, 2.0));
  std::vector<int> order;
  for (int id : ids()) {
    if (id == 11 || id == 61 || id == 12 || id == 13 || id == 62) order.push_back(id);
  }
  EXPECT_EQ(order, (std::vector<int>{11, 61, 12, 13, 62}));
  EXPECT_EQ(of(62).at(0).channel, 0);
  EXPECT_EQ(of(62).at(0).value.toInt(), 1);
  EXPECT_FALSE(d.isPlaying());
  EXPECT_TRUE(d.isLoaded());
  render(2000);
  EXPECT_EQ(d.getPosition(), 0.0);

  // The stream stays open: the track plays again and ends again.
  ASSERT_TRUE(d.play());
  ASSERT_TRUE(renderUntil(62, 2.0));
  EXPECT_EQ(of(62).size(), 2u);
}

TEST_F(DeckTest, ThirtySecondsOfPlayingAreReportedOncePerLoad) {
  BassStream& d = makeDeck(8000);
  const QString path = test::homeDir() + "/long.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(8000, 1, 40 * 8000, noise)));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  letTheRingFill(d);
  ASSERT_TRUE(d.play());
  render(int64_t(29.5 * 8000));
  EXPECT_TRUE(of(92).empty());
  EXPECT_GT(d.playedSeconds(), 29.0);

  // Time held by a paused deck does not count.
  ASSERT_TRUE(d.pause());
  const double held = d.playedSeconds();
  render(60 * 8000);
  EXPECT_EQ(d.playedSeconds(), held);
  EXPECT_TRUE(of(92).empty());

  ASSERT_TRUE(d.play());
  ASSERT_TRUE(renderUntil(92, 2.0));
  EXPECT_NEAR(d.playedSeconds(), 30.0, 0.2);
  EXPECT_EQ(of(92).at(0).value.toString(), path);
  EXPECT_EQ(of(92).at(0).channel, 1);
  render(3 * 8000);
  EXPECT_EQ(of(92).size(), 1u);

  // A new load counts from the start.
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  EXPECT_EQ(d.playedSeconds(), 0.0);
  letTheRingFill(d);
  ASSERT_TRUE(d.play());
  ASSERT_TRUE(renderUntil(92, 32.0));
  EXPECT_EQ(of(92).size(), 2u);
}

float peak(const std::vector<float>& out) {
  float p = 0.0f;
  for (float v : out) p = std::max(p, std::fabs(v));
  return p;
}

TEST_F(DeckTest, APlayingDeckSurvivesTheOutputsBeingRebuilt) {
  BassStream& d = makeDeck(48000);
  const QString path = test::homeDir() + "/rebuild.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(44100, 2, 10 * 44100, noise)));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  letTheRingFill(d);
  ASSERT_TRUE(d.play());
  EXPECT_GT(peak(render(9600)), 0.05f);

  // The outputs close and open again, at another rate; the deck mixer stays.
  emitted.clear();
  d.suspendForOutputClose();
  EXPECT_FALSE(d.isPlaying());
  EXPECT_EQ(ids(), std::vector<int>{12});
  openOutputs(44100);
  d.reconnectOutputs();
  EXPECT_TRUE(d.isPlaying());
  EXPECT_EQ(of(11).size(), 1u);
  const double before = d.getPosition();
  EXPECT_GT(peak(render(8820)), 0.05f);
  EXPECT_GT(d.getPosition(), before + 0.1);

  // The deck mixer itself is rebuilt for a new output rate.
  d.suspendForOutputClose();
  openOutputs(48000);
  d.openDeckMixer(48000);
  d.reconnectOutputs();
  EXPECT_TRUE(d.isPlaying());
  const double again = d.getPosition();
  EXPECT_GT(peak(render(9600)), 0.05f);
  EXPECT_GT(d.getPosition(), again + 0.1);

  // A paused deck stays paused.
  ASSERT_TRUE(d.pause());
  d.suspendForOutputClose();
  openOutputs(48000);
  emitted.clear();
  d.reconnectOutputs();
  EXPECT_FALSE(d.isPlaying());
  EXPECT_EQ(of(12).size(), 1u);
}

TEST_F(DeckTest, ATrackLoadedWhileTheOutputsAreClosedPlaysOnceTheyOpen) {
  openOutputs(48000);
  deck = std::make_unique<BassStream>(1, nullptr);
  deck->setOutputs(&outputList);
  const QString path = test::homeDir() + "/early.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(44100, 2, 44100, noise)));
  ASSERT_TRUE(deck->OpenStream(path, AUDIOTrackInfo()));
  ASSERT_TRUE(deck->play());
  EXPECT_EQ(peak(render(4800)), 0.0f);
  deck->openDeckMixer(48000);
  letTheRingFill(*deck);
  EXPECT_GT(peak(render(9600)), 0.05f);
}

TEST_F(DeckTest, TheBeatsPlayedAreReportedAsTheyChange) {
  BassStream& d = makeDeck(8000);
  const QString path = test::homeDir() + "/beats.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(8000, 1, 4 * 8000, noise)));
  AUDIOTrackInfo info;
  info.bpmResults.bpm = 120.0;
  info.bpmResults.beats = {AUDIOBeatInfo{0.25, 120.0f, 0.0f}};
  ASSERT_TRUE(d.OpenStream(path, info));
  letTheRingFill(d);
  ASSERT_TRUE(d.play());
  std::vector<qint64> reported;
  for (int i = 0; i < 1000 && d.getPosition() < 1.5; ++i) {  // ticks of 16 ms
    render(128);
    emitted.clear();
    d.reportBeat();
    for (const Emitted& e : of(80)) reported.push_back(e.value.value<qint64>());
  }
  // Beats at 0.25, 0.75 and 1.25 s.
  EXPECT_EQ(reported, (std::vector<qint64>{0, 1, 2}));
}

TEST_F(DeckTest, TheWholeStateIsSentInItsOrder) {
  BassStream& d = makeDeck(48000);
  const QString path = test::homeDir() + "/state.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(8000, 1, 8000, noise)));
  const std::vector<int> kDeckIds = {4,   16,  31, 32, 33, 34, 35, 36, 37, 23, 24, 27, 90,
                                     108, 109, 28, 29, 30, 11, 12, 13, 99, 25, 40, 22, 100};
  auto sent = [&] {
    std::vector<int> out;
    for (int id : ids()) {
      if (std::find(kDeckIds.begin(), kDeckIds.end(), id) != kDeckIds.end()) out.push_back(id);
    }
    return out;
  };
  emitted.clear();
  d.sendAllProperties();
  EXPECT_EQ(sent(), (std::vector<int>{16, 31,  32,  33, 34, 35, 36, 37, 23, 24, 27,
                                      90, 108, 109, 28, 30, 12, 99, 25, 40, 22, 100}));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  emitted.clear();
  d.sendAllProperties();
  EXPECT_EQ(sent(), (std::vector<int>{4,  16,  31,  32, 33, 34, 35, 36, 37, 23, 24, 27,
                                      90, 108, 109, 28, 30, 13, 99, 25, 40, 22, 100}));
  ASSERT_TRUE(d.play());
  emitted.clear();
  d.sendAllProperties();
  EXPECT_EQ(of(11).size(), 1u);
  EXPECT_EQ(of(4).at(0).value.value<AUDIOLength>().count, 101);
}

// A re-sent length tells the views whether the arrays are whole: only once
// the deck's scan has completed. The length sent at the load never is.
TEST_F(DeckTest, TheLengthIsSentCompleteOnlyOnceTheScanHasCompleted) {
  BassStream& d = makeDeck(48000);
  const QString path = test::homeDir() + "/complete.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(8000, 1, 16000, noise)));
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  ASSERT_EQ(of(AUDIO_LENGTH).size(), 1u);
  EXPECT_FALSE(of(AUDIO_LENGTH).at(0).value.value<AUDIOLength>().complete);
  // Re-sent once the scan has ended (its thread says so just after its
  // last report): whole.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  AUDIOLength whole;
  while (!whole.complete && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    emitted.clear();
    d.sendAllProperties();
    ASSERT_EQ(of(AUDIO_LENGTH).size(), 1u);
    whole = of(AUDIO_LENGTH).at(0).value.value<AUDIOLength>();
  }
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.count, 201);
  EXPECT_GT(whole.peakAt(100), 0.0f);
}

}  // namespace
}  // namespace dj::audio
