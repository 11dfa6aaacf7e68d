// A loop set by the loop action, rendered offline through the whole engine:
// at ratio 1 the master output is the click track's frames, scaled, in
// order, jumping back by exactly four beats at each seam.

#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/clicktrackdeck.h"
#include "tests/support/testenv.h"
#include "tests/tools/floatwavreader.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"

namespace {

using dj::test::ClickTrackDeck;
using dj::tools::OfflineRenderer;
using dj::tools::RenderJob;

// A track loaded without a tempo plays at the deck's default 90 BPM, so the
// click track has that tempo: four beats are 8/3 s.
constexpr double kBpm = 90.0;
constexpr int kRate = ClickTrackDeck::kRate;
constexpr int64_t kFourBeats = 117600;  // frames

class RenderLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }
};

TEST_F(RenderLoopTest, AFourBeatLoopRepeatsTheFileSampleExact) {
  const dj::test::Sound track = ClickTrackDeck::clickTrack(kBpm, 0.0, 8.0);
  RenderJob job;
  job.files[0] = QDir(dj::test::homeDir()).filePath("click.wav");
  ASSERT_TRUE(dj::test::writeFloatWav(job.files[0], track));
  job.output = QDir(dj::test::homeDir()).filePath("out.wav");
  job.seconds = 7.0;
  for (const char* text : {"play 1 auto 0", "loop 1 4 1.0"}) {
    RenderJob::Action action;
    QString error;
    ASSERT_TRUE(RenderJob::parseAction(text, &action, &error)) << error.toStdString();
    job.actions.push_back(action);
  }
  OfflineRenderer renderer;
  ASSERT_TRUE(renderer.run(job)) << renderer.error().toStdString();
  const dj::test::Sound out = dj::test::readFloatWav(job.output);
  ASSERT_EQ(out.rate, kRate);
  ASSERT_EQ(out.channels, 2);
  const int64_t frames = int64_t(out.samples.size() / 2);
  ASSERT_EQ(frames, int64_t(7.0 * kRate));

  const auto source = [&](int64_t f, int c) { return track.samples[size_t(2 * f + c)]; };
  const auto heard = [&](int64_t o, int c) { return out.samples[size_t(2 * o + c)]; };

  // Where the file's frames are in the output and at what level: a least
  // squares fit over a stretch before the loop, away from the fade in.
  const int64_t fitFrom = kRate / 2, fitFrames = 4000;
  int64_t lag = -1;
  double gain = 0.0;
  for (int64_t candidate = 0; candidate < 8000 && lag < 0; ++candidate) {
    double sx = 0.0, xx = 0.0;
    for (int64_t o = fitFrom; o < fitFrom + fitFrames; ++o) {
      sx += double(heard(o, 0)) * source(o - candidate, 0);
      xx += double(source(o - candidate, 0)) * source(o - candidate, 0);
    }
    const double g = sx / xx;
    bool match = g > 0.01;
    for (int64_t o = fitFrom; o < fitFrom + fitFrames && match; ++o)
      match = std::fabs(heard(o, 0) - g * source(o - candidate, 0)) < 1e-5;
    if (match) {
      lag = candidate;
      gain = g;
    }
  }
  ASSERT_GE(lag, 0) << "the file's frames are not at the master";

  // Follow the output frame by frame; a frame that does not continue the
  // file must be a seam: the loop's first frames after its last.
  const auto matches = [&](int64_t o, int64_t s, int64_t count) {
    for (int64_t i = 0; i < count; ++i)
      for (int c = 0; c < 2; ++c)
        if (std::fabs(heard(o + i, c) - gain * source(s + i, c)) > 5e-6) return false;
    return true;
  };
  std::vector<int64_t> seamEnds;  // the file frame that would have come next
  int64_t s = fitFrom - lag;
  for (int64_t o = fitFrom; o < frames; ++o, ++s) {
    if (matches(o, s, 1)) continue;
    ASSERT_TRUE(s - kFourBeats >= 0 &&
                matches(o, s - kFourBeats, std::min<int64_t>(64, frames - o)))
        << "output frame " << o << " continues neither file frame " << s
        << " nor the frame four beats earlier";
    seamEnds.push_back(s);
    s -= kFourBeats;
  }
  // Two seams at one loop end, the loop starting at about 1 s.
  ASSERT_EQ(seamEnds.size(), 2u);
  EXPECT_EQ(seamEnds[0], seamEnds[1]);
  EXPECT_NEAR(double(seamEnds[0] - kFourBeats) / kRate, 1.0, 0.05);
}

}  // namespace
