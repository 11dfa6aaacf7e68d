// A minute of two decks through the whole engine, offline, with everything a
// set does to the mixing thread at once: key lock, the pitch slider without
// it, key shifts, a short loop, reverse, scratching, hot cues, far seeks, a
// track loaded while the other deck plays and the outputs rebuilt. In the
// real-time tree any lock, wait or allocation on the mixing thread ends the
// run; everywhere the master must stay finite and keep sounding.

#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"
#include "tests/tools/floatwavreader.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"

namespace {

using dj::tools::OfflineRenderer;
using dj::tools::RenderJob;

constexpr int kRate = 44100;

// A tone with a click on every beat of 120 BPM.
QString writeTrack(const QString& name, double hz, double seconds) {
  const dj::test::Sound sound =
      dj::test::makeSound(kRate, 2, int64_t(seconds * kRate), [hz](int64_t f, int) {
        const double t = double(f) / kRate;
        const double click = std::fmod(t, 0.5) < 0.005 ? 0.4 : 0.0;
        return float(0.3 * std::sin(2.0 * std::numbers::pi * hz * t) + click);
      });
  const QString path = QDir(dj::test::homeDir()).filePath(name);
  return dj::test::writeFloatWav(path, sound) ? path : QString();
}

class RenderScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }
};

TEST_F(RenderScenarioTest, AMinuteOfTwoDecksDoingEverythingAtOnce) {
  RenderJob job;
  job.files[0] = writeTrack("a.wav", 440.0, 120.0);
  job.files[1] = writeTrack("b.wav", 330.0, 120.0);
  const QString next = writeTrack("c.wav", 550.0, 90.0);
  ASSERT_FALSE(job.files[0].isEmpty() || job.files[1].isEmpty() || next.isEmpty());
  job.grids[0] = job.grids[1] = RenderJob::Grid{120.0, 0.0};
  job.output = QDir(dj::test::homeDir()).filePath("scenario.wav");
  job.seconds = 60.0;
  job.loads.push_back({2, next, 30.0});
  job.outputRebuilds = {15.0, 45.0};

  QStringList actions = {
      // Both decks play; deck 1 with key lock at +8 % (the slider's end).
      "play 1 auto 0", "play 2 auto 0.5", "pitch_range 0 1 0", "pitch 1 boost 0",
      // Key shifts of +1 and -2 semitones on deck 1.
      "toggle_key 1 auto 3", "key 1 1 3", "key 1 -2 6", "key 1 0 9", "toggle_key 1 auto 9.5",
      // Deck 2 without key lock, its slider swept.
      "toggle_keylock 2 auto 1",
      // A quarter-beat loop on deck 1 for 20 s.
      "loop 1 0.25 20", "loop 1 0.25 40",
      // Reverse for 5 s on deck 2.
      "reverse 2 auto 10", "reverse 2 auto 15",
      // Hot cues on deck 1: set at 41 s, jumped to later.
      "hot_cue 1 1 41", "hot_cue 1 1 44", "hot_cue 1 1 47",
      // Scratching deck 2 towards a moving target.
      "scratch_mode 0 auto 50"};
  for (int i = 0; i < 20; ++i)
    actions << QStringLiteral("pitch 2 %1 %2").arg(i % 2 ? "+300" : "-250").arg(1.5 + i * 0.4);
  for (int i = 0; i < 40; ++i)
    actions << QStringLiteral("scratch_touchwheel 2 %1 %2")
                   .arg(i % 10 < 6 ? "+800" : "-1200")
                   .arg(50.05 + i * 0.1, 0, 'f', 2);
  actions << "scratch_mode 0 auto 55";
  // A far seek every 2 s, alternating between the decks.
  for (int i = 0; i < 30; ++i)
    actions << QStringLiteral("song_pos %1 %2 %3").arg(1 + i % 2).arg((i * 1931) % 4096).arg(1.0 + 2.0 * i);
  for (const QString& text : actions) {
    RenderJob::Action action;
    QString error;
    ASSERT_TRUE(RenderJob::parseAction(text, &action, &error)) << error.toStdString();
    job.actions.push_back(action);
  }

  OfflineRenderer renderer;
  ASSERT_TRUE(renderer.run(job)) << renderer.error().toStdString();
  const std::vector<float> out = dj::test::readFloatWav(job.output).samples;
  ASSERT_EQ(out.size(), size_t(2 * 60 * renderer.sampleRate()));
  // Finite throughout, and sounding in every second (nothing fell silent
  // after a load, a key swap or an output rebuild).
  const size_t second = size_t(2 * renderer.sampleRate());
  for (size_t s = 0; s < 60; ++s) {
    double energy = 0.0;
    for (size_t i = s * second; i < (s + 1) * second; ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << i;
      energy += double(out[i]) * out[i];
    }
    EXPECT_GT(energy / double(second), 1e-4) << "second " << s;
  }
}

}  // namespace
