#include "audio/deck/scratcher.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/deck/ibeatnotify.h"
#include "audio/deck/looprecord.h"
#include "audio/deck/ringframesource.h"
#include "audio/records/deckrecords.h"
#include "tests/audio/deck/bufferframesource.h"
#include "tests/audio/deck/fakestretcher.h"

namespace dj::audio {
namespace {

using test::BufferFrameSource;
using test::FakeStretcher;

constexpr int kRate = 44100;

// A scratcher on a generated track and the fake stretcher, playing.
struct Rig {
  Rig(int64_t frames, const std::function<float(int64_t)>& f)
      : source(BufferFrameSource::generate(frames, f)),
        log(std::make_shared<FakeStretcher::Log>()) {
    scratcher.setSampleRate(kRate);
    EXPECT_TRUE(scratcher.useStretcher(std::make_unique<FakeStretcher>(log)));
    scratcher.setRate(1.0);
  }

  // Left channel of `frames` frames, asked for in calls of `chunk` frames;
  // every call must deliver in full.
  std::vector<float> play(int frames, int chunk = 512) {
    std::vector<float> left;
    std::vector<float> buffer(size_t(chunk) * 2);
    while (int(left.size()) < frames) {
      const int n = std::min(chunk, frames - int(left.size()));
      EXPECT_EQ(scratcher.process(&source, buffer.data(), n * 8), n * 8);
      for (int i = 0; i < n; ++i) left.push_back(buffer[size_t(2 * i)]);
    }
    return left;
  }

  BufferFrameSource source;
  std::shared_ptr<FakeStretcher::Log> log;
  Scratcher scratcher;
};

float ramp(int64_t frame) { return float(frame) / 65536.0f; }
int64_t rampFrame(float value) { return std::llround(double(value) * 65536.0); }

TEST(Scratcher, PauseDecaysTheLastFrameAndHoldsThePosition) {
  Rig rig(100000, [](int64_t) { return 0.5f; });
  rig.play(1000, 100);
  // Straight through at ratio 1: the position is exact.
  EXPECT_EQ(rig.scratcher.getPositionFrames(), 1000);

  rig.scratcher.setRate(0.0);
  const std::vector<float> out = rig.play(3000, 256);
  float expected = 0.5f;
  for (size_t i = 0; i < out.size(); ++i) {
    expected *= 0.995f;
    if (std::fabs(expected) <= 0.0001f) expected = 0.0f;
    ASSERT_FLOAT_EQ(out[i], expected) << i;
  }
  EXPECT_EQ(out.back(), 0.0f);
  EXPECT_EQ(rig.scratcher.getPositionFrames(), 1000);

  // Playing on fades in from silence and goes on from the frame it left.
  rig.scratcher.setRate(1.0);
  const std::vector<float> resumed = rig.play(1200, 300);
  EXPECT_FLOAT_EQ(resumed[0], 0.5f * (1.0f - 1000.0f / 1000.0f));
  EXPECT_FLOAT_EQ(resumed[500], 0.5f * (1.0f - 500.0f / 1000.0f));
  EXPECT_FLOAT_EQ(resumed[1100], 0.5f);
  EXPECT_EQ(rig.scratcher.getPositionFrames(), 2200);
}

TEST(Scratcher, SeekCrossFadesFromTheLastFrame) {
  // Ratio 1 (bypass) and +8 % tempo (through the stretcher) seek alike.
  for (const double tempo : {1.0, 1.08}) {
    SCOPED_TRACE(tempo);
    Rig rig(200000, [](int64_t i) { return i < 100000 ? 0.25f : -0.5f; });
    rig.scratcher.setTempoRatio(tempo);
    rig.play(5000, 441);
    rig.scratcher.seek(150000);
    // Exact while the seek waits for the next block.
    EXPECT_EQ(rig.scratcher.getPositionFrames(), 150000);
    const std::vector<float> out = rig.play(1500, 333);
    for (int i = 0; i < 1500; ++i) {
      const float f = i < 1000 ? float(1000 - i) / 1000.0f : 0.0f;
      ASSERT_NEAR(out[size_t(i)], -0.5f * (1.0f - f) + 0.25f * f, 1e-6) << i;
    }
  }
}

TEST(Scratcher, LoopOnARampWrapsWithoutADiscontinuity) {
  struct Case {
    double tempo;
    bool wrap;
    int64_t positionBefore;  // where playback stands when the loop is set
  } cases[] = {
      {1.0, true, 900},   {1.08, true, 900},  {1.0, true, 2100},
      {1.0, false, 2100}, {1.08, true, 2100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tempo << " " << c.wrap << " " << c.positionBefore);
    Rig rig(10000, ramp);
    rig.scratcher.setTempoRatio(c.tempo);
    LoopRecord loop;
    loop.start = 1000;
    loop.end = 1500;
    loop.wrap = c.wrap;
    rig.play(int(c.positionBefore), 100);
    rig.scratcher.setLoop(&loop);

    std::vector<float> out;
    std::vector<float> buffer(2 * 300);
    for (int call = 0; call < 20; ++call) {
      ASSERT_EQ(rig.scratcher.process(&rig.source, buffer.data(), 300 * 8), 300 * 8);
      for (int i = 0; i < 300; ++i) out.push_back(buffer[size_t(2 * i)]);
      // The heard position never leaves the loop once inside it.
      const int64_t heard = rig.scratcher.getPositionFrames();
      if (call > 0) {
        EXPECT_GE(heard, 1000);
        EXPECT_LE(heard, 1500);
      }
    }
    // Every frame follows its predecessor, wrapping from 1499 to 1000.
    // Frames already rendered play out first; a position found past the
    // end enters the loop in phase (wrap) or at its start.
    int64_t previous = c.positionBefore - 1;
    bool inLoop = previous < 1500;
    for (size_t i = 0; i < out.size(); ++i) {
      const int64_t frame = rampFrame(out[i]);
      int64_t expected = previous + 1;
      if (inLoop && expected == 1500) expected = 1000;
      if (!inLoop && frame != expected) {
        expected = c.wrap ? 1000 + (previous + 1 - 1500) % 500 : 1000;
        inLoop = true;
      }
      ASSERT_EQ(frame, expected) << i;
      previous = frame;
    }
    EXPECT_TRUE(inLoop);
  }
}

TEST(Scratcher, MarkersFireOnce) {
  Rig rig(20000, [](int64_t) { return 0.1f; });
  QSignalSpy fired(&rig.scratcher, &Scratcher::syncSignal);
  const int end = rig.scratcher.addMarker(Scratcher::kEndOfTrack, 0);
  const int warning = rig.scratcher.addMarker(Scratcher::kEndWarning, 15000);
  const int removed = rig.scratcher.addMarker(Scratcher::kEndWarning, 10000);
  rig.scratcher.removeMarker(removed);
  rig.scratcher.removeMarker(99);  // ignored

  std::map<int, int> counts;
  auto drain = [&] {
    rig.scratcher.deliverReports();
    for (const auto& args : fired) ++counts[args.at(0).toInt()];
    fired.clear();
  };
  rig.play(14000, 500);
  drain();
  EXPECT_TRUE(counts.empty());
  rig.play(30000, 500);  // well past the end: the end keeps playing silence
  drain();
  EXPECT_EQ(counts[warning], 1);
  EXPECT_EQ(counts[end], 1);
  EXPECT_EQ(counts[removed], 0);
  EXPECT_TRUE(rig.scratcher.endReached());

  // The deck rewinds at the end: the end fires again at the next arrival,
  // the warning does not.
  rig.scratcher.seek(0);
  EXPECT_FALSE(rig.scratcher.endReached());
  rig.play(25000, 500);
  drain();
  EXPECT_EQ(counts[warning], 1);
  EXPECT_EQ(counts[end], 2);
}

TEST(Scratcher, AnEndWarningMovedAThousandTimesStillFires) {
  Rig rig(40000, [](int64_t) { return 0.1f; });
  QSignalSpy fired(&rig.scratcher, &Scratcher::syncSignal);
  const int end = rig.scratcher.addMarker(Scratcher::kEndOfTrack, 0);
  // The deck moves its warning whenever the warning time changes.
  int warning = 0;
  for (int i = 0; i < 1000; ++i) {
    if (warning) rig.scratcher.removeMarker(warning);
    warning = rig.scratcher.addMarker(Scratcher::kEndWarning, 15000 + i);
    ASSERT_NE(warning, 0) << "change " << i;
    ASSERT_NE(warning, end);
  }
  auto firedFor = [&](int id) {
    rig.scratcher.deliverReports();
    int n = 0;
    for (const auto& args : fired) n += args.at(0).toInt() == id;
    return n;
  };
  rig.play(14000, 500);
  EXPECT_EQ(firedFor(warning), 0);
  rig.play(4000, 500);
  EXPECT_EQ(firedFor(warning), 1);

  // A slot taken again fires for its new marker, once.
  rig.scratcher.removeMarker(warning);
  EXPECT_EQ(rig.scratcher.addMarker(Scratcher::kEndWarning, 22000), warning);
  rig.play(6000, 500);
  EXPECT_EQ(firedFor(warning), 2);
  rig.play(4000, 500);
  EXPECT_EQ(firedFor(warning), 2);
}

TEST(Scratcher, TrackShorterThanOneBlockFiresTheEndOnce) {
  Rig rig(100, [](int64_t) { return 0.1f; });
  QSignalSpy fired(&rig.scratcher, &Scratcher::syncSignal);
  const int end = rig.scratcher.addMarker(Scratcher::kEndOfTrack, 0);
  rig.play(5000, 256);
  rig.scratcher.deliverReports();
  ASSERT_EQ(fired.count(), 1);
  EXPECT_EQ(fired.at(0).at(0).toInt(), end);
}

TEST(Scratcher, StretchAndPitchFollowKeyLock) {
  // The stretcher takes the tempo and the key; the sample-rate ratio (key
  // lock off) is the scratcher's own rate change after it.
  struct Case {
    const char* name;
    double sampleRateRatio, tempo, key;
    double stretch, pitch;
  } cases[] = {
      {"key lock on, +8 %", 1.0, 1.08, 1.0, 1 / 1.08, 1.0},
      {"key lock on, +8 %, a fifth up", 1.0, 1.08, 1.5, 1 / 1.08, 1.5},
      {"key lock off, +8 %, a fifth up", 1.08, 1.0, 1.5, 1.0, 1.5},
      {"beyond the limits", 2.0, 20.0, 5.0, 0.1, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(50000, [](int64_t) { return 0.1f; });
    rig.scratcher.setSampleRateRatio(c.sampleRateRatio);
    rig.scratcher.setTempoRatio(c.tempo);
    rig.scratcher.setKeyRatio(c.key);
    rig.play(1000);
    ASSERT_FALSE(rig.log->ratios.empty());
    EXPECT_NEAR(rig.log->ratios.back().first, c.stretch, 1e-6);
    EXPECT_NEAR(rig.log->ratios.back().second, c.pitch, 1e-6);
    EXPECT_GT(rig.log->blocks, 0);
  }
  // At exactly 1, and with key lock off at any speed, the stretcher is
  // passed by: it renders nothing.
  for (double ratio : {1.0, 1.08, 0.5}) {
    SCOPED_TRACE(ratio);
    Rig rig(50000, [](int64_t) { return 0.1f; });
    rig.scratcher.setSampleRateRatio(ratio);
    rig.play(5000);
    EXPECT_EQ(rig.log->blocks, 0);
  }
}

TEST(Scratcher, KeyLockOffResamplesAtTheSpeedAndKeepsThePosition) {
  // A ramp played at 1.5 times its speed: every frame out is the ramp at
  // the position, and the position runs 1.5 frames a frame.
  Rig rig(400000, ramp);
  rig.scratcher.seek(10000);
  rig.scratcher.setSampleRateRatio(1.5);
  const std::vector<float> out = rig.play(20000, 441);
  const int64_t fade = Scratcher::kFadeFrames;
  for (int64_t i = fade; i < 20000; ++i)
    ASSERT_NEAR(double(out[size_t(i)]) * 65536.0, 10000.0 + 1.5 * double(i), 1e-2) << i;
  EXPECT_NEAR(double(rig.scratcher.getPositionFrames()), 10000.0 + 1.5 * 20000, 1.0);

  // Back at exactly 1: the frames come through unchanged again, from the
  // frame being heard.
  rig.scratcher.setSampleRateRatio(1.0);
  const int64_t from = rig.scratcher.getPositionFrames();
  const std::vector<float> after = rig.play(5000, 441);
  for (int64_t i = fade; i < 5000; ++i) ASSERT_EQ(rampFrame(after[size_t(i)]), from + i) << i;
}

// A cue jump with key lock on restarts the stretcher. Its start-up is spread
// over the following calls, a step per block, while the track plays on through
// the interpolator; then the stretched signal takes over. On a ramp every
// frame out tells where it came from: none is skipped or repeated across the
// hand-over, and the position follows the sound frame for frame. Playing
// backwards, the same from the frame before the cue on.
TEST(Scratcher, ACueJumpWithKeyLockStartsTheStretcherOverSeveralCallsWithoutAGap) {
  using test::WarmingStretcher;
  struct Case {
    double tempo, sampleRateRatio;
    int chunk;
    bool reverse;
  } cases[] = {{1.25, 1.0, 128, false},  {0.8, 1.0, 441, false}, {1.08, 1.06, 128, false},
               {0.94, 1.0, 1024, false}, {1.25, 1.0, 128, true}, {0.8, 1.0, 441, true},
               {0.94, 1.0, 1024, true}};
  constexpr int kSteps = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tempo << " " << c.sampleRateRatio << " " << c.chunk
                                    << (c.reverse ? " backwards" : ""));
    auto source = BufferFrameSource::generate(400000, ramp);
    auto log = std::make_shared<WarmingStretcher::Log>();
    Scratcher scratcher;
    scratcher.setSampleRate(kRate);
    ASSERT_TRUE(scratcher.useStretcher(std::make_unique<WarmingStretcher>(log, kSteps)));
    scratcher.setRate(1.0);
    scratcher.setReverse(c.reverse);
    scratcher.setTempoRatio(c.tempo);
    scratcher.setSampleRateRatio(c.sampleRateRatio);
    if (c.reverse) scratcher.seek(300000);
    std::vector<float> buffer(size_t(c.chunk) * 2);
    for (int i = 0; i < 20; ++i) scratcher.process(&source, buffer.data(), c.chunk * 8);

    const int64_t cue = 200000;
    const long long restarts = scratcher.spreadRestarts();
    const int stepsBefore = log->warmSteps;
    scratcher.seek(cue);
    const double speed = (c.reverse ? -1.0 : 1.0) * c.tempo * c.sampleRateRatio;
    // Backwards the first frame heard is the one before the cue.
    const double first = double(cue) - (c.reverse ? 1.0 : 0.0);
    std::vector<float> out;
    int steps = log->warmSteps;
    double worstPosition = 0.0;
    while (out.size() < 2 * 12000) {
      ASSERT_EQ(scratcher.process(&source, buffer.data(), c.chunk * 8), c.chunk * 8);
      out.insert(out.end(), buffer.begin(), buffer.end());
      ASSERT_LE(log->warmSteps - steps, std::max(1, c.chunk / Scratcher::kBlockFrames))
          << "more than one start-up step per block";
      steps = log->warmSteps;
      const double truth = double(cue) + double(out.size() / 2) * speed;
      worstPosition =
          std::max(worstPosition, std::fabs(double(scratcher.getPositionFrames()) - truth));
    }
    EXPECT_EQ(log->warmSteps - stepsBefore, kSteps);
    EXPECT_EQ(log->wholeStarts, 0);
    EXPECT_EQ(scratcher.spreadRestarts() - restarts, 1);
    EXPECT_LE(worstPosition, 1.0);
    for (size_t i = Scratcher::kFadeFrames; i < out.size() / 2; ++i) {
      ASSERT_NEAR(double(out[2 * i]) * 65536.0, first + double(i) * speed, 0.05) << i;
    }
  }
}

TEST(Scratcher, ANewKeySwapsInAStretcherMadeForIt) {
  // With a factory the mixing thread never asks a stretcher for another
  // pitch: each key gets a stretcher made in the engine thread.
  auto source = BufferFrameSource::generate(400000, [](int64_t) { return 0.1f; });
  std::vector<double> made;
  std::vector<std::shared_ptr<FakeStretcher::Log>> logs;
  const auto factory = [&](double pitch) {
    made.push_back(pitch);
    logs.push_back(std::make_shared<FakeStretcher::Log>());
    return std::make_unique<FakeStretcher>(logs.back(), pitch);
  };
  Scratcher scratcher;
  scratcher.setSampleRate(kRate);
  scratcher.setRate(1.0);
  ASSERT_TRUE(scratcher.useStretcher(factory(1.0), factory));
  scratcher.setTempoRatio(1.08);
  std::vector<float> buffer(2 * 512);
  const auto play = [&](int calls) {
    for (int i = 0; i < calls; ++i)
      ASSERT_EQ(scratcher.process(&source, buffer.data(), 512 * 8), 512 * 8);
  };
  play(10);
  const double up = std::exp2(1.0 / 12.0), down = std::exp2(-2.0 / 12.0);
  scratcher.setKeyRatio(up);
  scratcher.setKeyRatio(up);  // the same key makes nothing
  ASSERT_EQ(made, (std::vector<double>{1.0, up}));
  play(10);
  EXPECT_EQ(scratcher.stretcherSwaps(), 1);
  EXPECT_GT(logs[1]->blocks, 0);
  const int oldBlocks = logs[0]->blocks;
  // The stretcher replaced waits for the engine thread; the next key frees it.
  scratcher.setKeyRatio(down);
  play(10);
  EXPECT_EQ(scratcher.stretcherSwaps(), 2);
  EXPECT_EQ(logs[0]->blocks, oldBlocks);
  EXPECT_GT(logs[2]->blocks, 0);
  ASSERT_EQ(made.size(), 3u);
  // Every stretcher only ever heard the pitch it was made for.
  for (size_t k = 0; k < logs.size(); ++k) {
    const auto& ratios = logs[k]->ratios;
    ASSERT_LE(ratios.count, FakeStretcher::RatioRecord::kCapacity);
    for (int i = 0; i < ratios.count; ++i) EXPECT_EQ(ratios.items[size_t(i)].second, made[k]) << k;
  }
}

TEST(Scratcher, ScratchHoldsThePositionWhenTheTargetStops) {
  Rig rig(400000, [](int64_t i) { return float(std::sin(i * 0.01)); });
  rig.play(10000, 500);
  const int64_t start = rig.scratcher.getPositionFrames();
  rig.scratcher.startScratch();
  rig.scratcher.setScratchTarget(double(start) / kRate);
  rig.play(4000, 500);
  EXPECT_NEAR(double(rig.scratcher.getPositionFrames()), double(start), 1.0);

  // Drag 5000 frames forward, then let go of the wheel (the target stays).
  const double target = double(start + 5000);
  rig.scratcher.setScratchTarget(target / kRate);
  std::vector<int64_t> positions;
  for (int call = 0; call < 400; ++call) {
    rig.play(256, 256);
    positions.push_back(rig.scratcher.getPositionFrames());
  }
  // The follower glides over and settles on the target.
  for (const int64_t p : positions) ASSERT_LE(double(p), target + 50.0);
  EXPECT_NEAR(double(positions.back()), target, 2.0);
  // Settled: not a frame of drift over the last quarter.
  EXPECT_EQ(positions[300], positions.back());

  // Past the end, the position stops four frames before it.
  rig.scratcher.setScratchTarget(1000.0);
  for (int call = 0; call < 400; ++call) rig.play(1024, 1024);
  EXPECT_EQ(rig.scratcher.getPositionFrames(), 400000 - 4);

  // The stretch path resumes where the scratch left off.
  rig.scratcher.stopScratch();
  rig.scratcher.setScratchTarget(double(start) / kRate);
  rig.scratcher.seek(200000);
  rig.scratcher.startScratch();
  rig.scratcher.setScratchTarget(200000.0 / kRate);
  rig.play(512, 512);
  EXPECT_NEAR(double(rig.scratcher.getPositionFrames()), 200000.0, 1.0);
  rig.scratcher.stopScratch();
  rig.play(1000, 500);
  EXPECT_NEAR(double(rig.scratcher.getPositionFrames()), 201000.0, 1.0);
}

// The reference: the published 6-point, 5th-order interpolator for 32x
// oversampled input, written in the paper's own indexing: samples at
// offsets -2..3, position x in [0, 1) between offsets 0 and 1.
double reference6p5o(const double* y /* offsets -2..3 */, double x) {
  const double* s = y + 2;
  const double z = x - 0.5;
  const double e1 = s[1] + s[0], o1 = s[1] - s[0];
  const double e2 = s[2] + s[-1], o2 = s[2] - s[-1];
  const double e3 = s[3] + s[-2], o3 = s[3] - s[-2];
  const double c0 = e1 * 0.42685983409379380 + e2 * 0.07238123511170030 + e3 * 0.00075893079450573;
  const double c1 = o1 * 0.35831772348893259 + o2 * 0.20451644554758297 + o3 * 0.00562658797241955;
  const double c2 =
      e1 * -0.217009177221292431 + e2 * 0.20051376594086157 + e3 * 0.01649541128040211;
  const double c3 = o1 * -0.25112715343740988 + o2 * 0.04223025992200458 + o3 * 0.02488727472995134;
  const double c4 = e1 * 0.04166946673533273 + e2 * -0.06250420114356986 + e3 * 0.02083473440841799;
  const double c5 = o1 * 0.08349799235675044 + o2 * -0.04174912841630993 + o3 * 0.00834987866042734;
  return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

TEST(Scratcher, InterpolationUsesTheIntervalBetweenTheMiddleSamples) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> stereo(2 * 64);
  for (float& v : stereo) v = noise(random);
  // Positions across whole frames, both halves of each interval.
  for (double x = 10.0; x < 50.0; x += 0.0625 + 1e-3) {
    float frame[2];
    Scratcher::interpolateFrame(stereo.data(), x, frame);
    const int64_t j = int64_t(std::floor(x));
    for (int c = 0; c < 2; ++c) {
      double y[6];
      for (int k = 0; k < 6; ++k) y[k] = stereo[size_t(2 * (j - 2 + k) + c)];
      ASSERT_NEAR(frame[c], reference6p5o(y, x - double(j)), 2e-6) << x;
    }
  }
  // On oversampled material it reproduces the signal closely.
  std::vector<float> sine(2 * 400);
  for (int i = 0; i < 400; ++i)
    sine[size_t(2 * i)] = sine[size_t(2 * i + 1)] = float(std::sin(2 * std::numbers::pi * i / 64));
  for (double x = 10.0; x < 390.0; x += 0.37) {
    float frame[2];
    Scratcher::interpolateFrame(sine.data(), x, frame);
    ASSERT_NEAR(frame[0], std::sin(2 * std::numbers::pi * x / 64), 3e-3) << x;
  }
}

struct BeatLog : IBeatNotify {
  void beat(long long index, double time) override { beats.emplace_back(index, time); }
  std::vector<std::pair<long long, double>> beats;
};

TEST(Scratcher, ReportsEachBeatCrossedOnce) {
  // 120 BPM at 44100 Hz: a beat every 22050 frames, the first at 1000.
  // 441-frame calls end exactly on beats, 300-frame calls do not.
  for (const int chunk : {441, 300, 4096}) {
    SCOPED_TRACE(chunk);
    Rig rig(300000, [](int64_t) { return 0.1f; });
    BeatLog log;
    rig.scratcher.setBeatReceiver(&log);
    AUDIOBPMResults results;
    results.bpm = 120.0;
    results.beats.push_back(AUDIOBeatInfo{1000.0 / kRate, 120.0f, 0.0f});
    rig.scratcher.setBeatInfo(results, kRate);
    rig.scratcher.seek(1000 - 441);
    for (int i = 0; i < 10 * 22050 / chunk + 2; ++i) {
      rig.play(chunk, chunk);
      rig.scratcher.deliverReports();
    }
    // Beats 0 to 9 (the tenth lies at 221500), each once, in order.
    ASSERT_GE(log.beats.size(), 10u);
    for (size_t i = 0; i < log.beats.size(); ++i) EXPECT_EQ(log.beats[i].first, (long long)i);
  }
}

double g_now = 100.0;
double fakeClock() { return g_now; }

TEST(Scratcher, PausedDeckBeatsUnknownOncePerBeat) {
  Rig rig(100000, [](int64_t) { return 0.1f; });
  BeatLog log;
  rig.scratcher.setBeatReceiver(&log);
  rig.scratcher.setClock(&fakeClock);
  AUDIOBPMResults results;
  results.beats.push_back(AUDIOBeatInfo{0.0, 120.0f, 0.0f});
  rig.scratcher.setBeatInfo(results, kRate);
  rig.scratcher.setRate(0.0);
  // Five seconds in 10 ms steps: ten beats of 0.5 s.
  for (int i = 0; i < 500; ++i) {
    rig.play(441, 441);
    g_now += 0.01;
  }
  rig.scratcher.deliverReports();
  ASSERT_GE(log.beats.size(), 10u);
  ASSERT_LE(log.beats.size(), 11u);
  for (const auto& beat : log.beats) EXPECT_EQ(beat.first, -1);
  for (size_t i = 1; i < log.beats.size(); ++i)
    EXPECT_NEAR(log.beats[i].second - log.beats[i - 1].second, 0.5, 0.011);
}

TEST(Scratcher, ReversePlaysBackwardsFromTheDecodedFramesWithoutWaiting) {
  for (const double tempo : {1.0, 1.08}) {
    SCOPED_TRACE(tempo);
    Rig rig(100000, ramp);
    rig.scratcher.setTempoRatio(tempo);
    rig.play(20000, 500);
    const int64_t turn = rig.scratcher.getPositionFrames();
    rig.scratcher.setReverse(true);
    const std::vector<float> out = rig.play(5000, 500);
    // After the turn's fade every frame is its successor's predecessor.
    for (size_t i = 1001; i < out.size(); ++i)
      ASSERT_EQ(rampFrame(out[i]), rampFrame(out[i - 1]) - 1) << i;
    EXPECT_NEAR(double(rampFrame(out[1000])), double(turn - 1001), 1.0);
    // The fake stretcher takes a frame per frame whatever the tempo.
    EXPECT_NEAR(double(rig.scratcher.getPositionFrames()), double(turn - 5000),
                tempo == 1.0 ? 1.0 : 16.0);
    EXPECT_EQ(rig.scratcher.starvations(), 0);
  }
  // At the start of the track, reverse plays silence.
  Rig rig(100000, [](int64_t) { return 0.3f; });
  rig.play(200, 100);
  rig.scratcher.setReverse(true);
  const std::vector<float> out = rig.play(3000, 500);
  EXPECT_EQ(out.back(), 0.0f);
  EXPECT_EQ(rig.scratcher.getPositionFrames(), 0);
}

TEST(Scratcher, StarvedSourceDecaysToSilenceAndCatchesUpWithoutSkipping) {
  for (const double tempo : {1.0, 1.08}) {
    SCOPED_TRACE(tempo);
    Rig rig(100000, [](int64_t f) { return 0.25f + ramp(f); });
    rig.scratcher.setTempoRatio(tempo);
    const std::vector<float> before = rig.play(1500, 500);
    rig.source.starved = true;
    // Every call is served in full: what was rendered already plays out,
    // then the last frame decays; no frame is played twice.
    const std::vector<float> starved = rig.play(1500, 500);
    EXPECT_GE(rig.scratcher.starvations(), 1);
    int64_t next = rampFrame(before.back() - 0.25f) + 1;
    size_t i = 0;
    while (i < starved.size() && rampFrame(starved[i] - 0.25f) == next) ++i, ++next;
    ASSERT_LT(i, 128u) << "at most one stretcher block was waiting";
    ASSERT_FLOAT_EQ(starved[i], (i ? starved[i - 1] : before.back()) * 0.995f);
    for (++i; i < starved.size(); ++i)
      ASSERT_LE(std::fabs(starved[i]), std::fabs(starved[i - 1])) << i;
    EXPECT_LT(std::fabs(starved.back()), 0.01f);

    // Once the frames are there, playing fades in and goes on from the
    // first frame not played: nothing skipped.
    rig.source.starved = false;
    const long long counted = rig.scratcher.starvations();
    const std::vector<float> out = rig.play(3000, 500);
    EXPECT_EQ(rig.scratcher.starvations(), counted);
    for (size_t k = Scratcher::kFadeFrames; k < out.size(); ++k)
      ASSERT_EQ(rampFrame(out[k] - 0.25f), next + int64_t(k)) << k;
  }
}

TEST(Scratcher, PlaysFromARingThroughTheAdapter) {
  auto ring = BufferFrameSource::generate(10000, ramp);
  RingFrameSource<BufferFrameSource> source(ring);
  Scratcher scratcher;
  ASSERT_TRUE(scratcher.useStretcher(
      std::make_unique<FakeStretcher>(std::make_shared<FakeStretcher::Log>())));
  scratcher.setRate(1.0);
  std::vector<float> buffer(2 * 500);
  ASSERT_EQ(scratcher.process(&source, buffer.data(), 500 * 8), 500 * 8);
  for (int i = 0; i < 500; ++i) ASSERT_FLOAT_EQ(buffer[size_t(2 * i)], ramp(i));
  EXPECT_GE(ring.readPosition(), 500);
}

TEST(Scratcher, WithoutASourceNothingIsRendered) {
  Scratcher scratcher;
  std::vector<float> buffer(2 * 64);
  EXPECT_EQ(scratcher.process(nullptr, buffer.data(), 64 * 8), 0);
  EXPECT_EQ(scratcher.getPositionFrames(), 0);
}

}  // namespace
}  // namespace dj::audio
