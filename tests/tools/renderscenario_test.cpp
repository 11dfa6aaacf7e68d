// Two decks through the whole engine, offline, with everything a
// set does to the mixing thread at once: key lock, the pitch slider without
// it, key shifts, a short loop, reverse, scratching, hot cues, far seeks, a
// track loaded while the other deck plays, the outputs rebuilt, looping
// pads stretched to the beat and the step sequencer. In the
// real-time tree any lock, wait or allocation on the mixing thread ends the
// run; everywhere the master must stay finite and keep sounding. The
// real-time tree plays the set over a minute; the plain tree, which only
// checks the sound, over ten seconds (the same actions, closer together).

#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/support/testenv.h"
#include "tests/tools/floatwavreader.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"
#include "tools/render/scenario.h"

#ifndef RENDER_SCENARIO_SECONDS
#define RENDER_SCENARIO_SECONDS 10
#endif

namespace {

using dj::tools::OfflineRenderer;
using dj::tools::RenderJob;
using dj::tools::Scenario;

class RenderScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }
};

TEST_F(RenderScenarioTest, TwoDecksDoingEverythingAtOnce) {
  const size_t seconds = RENDER_SCENARIO_SECONDS;
  const QString home = dj::test::homeDir();
  QString error;
  ASSERT_TRUE(Scenario::writeTracks(home, double(seconds), &error)) << error.toStdString();
  RenderJob job = Scenario::job(home, double(seconds));
  job.output = QDir(home).filePath("scenario.wav");
  // Every action of the set is understood (none was dropped).
  ASSERT_EQ(job.actions.size(), 177u);

  OfflineRenderer renderer;
  ASSERT_TRUE(renderer.run(job)) << renderer.error().toStdString();
  const std::vector<float> out = dj::test::readFloatWav(job.output).samples;
  ASSERT_EQ(out.size(), size_t(2 * seconds * renderer.sampleRate()));
  // Finite throughout, and sounding in every second (nothing fell silent
  // after a load, a key swap or an output rebuild).
  const size_t second = size_t(2 * renderer.sampleRate());
  for (size_t s = 0; s < seconds; ++s) {
    double energy = 0.0;
    for (size_t i = s * second; i < (s + 1) * second; ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << i;
      energy += double(out[i]) * out[i];
    }
    EXPECT_GT(energy / double(second), 1e-4) << "second " << s;
  }
}

}  // namespace
