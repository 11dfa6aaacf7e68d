// An effect bank through the whole engine, offline: a tone on deck 1 that
// stops after two seconds, "Reverb" switched on in bank 1; the master keeps
// a tail after the tone, and without the effect it is silent. In the
// real-time tree nothing on the mixing thread locks or allocates.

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

constexpr int kEffectsRenderRate = 44100;

double rms(const std::vector<float>& out, int rate, double from, double to) {
  double sum = 0.0;
  const size_t a = 2 * size_t(from * rate);
  const size_t b = 2 * size_t(to * rate);
  for (size_t i = a; i < b && i < out.size(); ++i) sum += double(out[i]) * out[i];
  return std::sqrt(sum / double(std::max<size_t>(b - a, 1)));
}

// The master of four seconds of deck 1, with the actions given after play.
std::vector<float> render(const QString& name, const std::vector<const char*>& actions,
                          int* rate) {
  RenderJob job;
  const dj::test::Sound sound =
      dj::test::makeSound(kEffectsRenderRate, 2, 5 * kEffectsRenderRate, [](int64_t f, int) {
        return f < 2 * kEffectsRenderRate ? float(0.2 * std::sin(2 * std::numbers::pi * 440 *
                                                                 double(f) / kEffectsRenderRate))
                                          : 0.0f;
      });
  job.files[0] = QDir(dj::test::homeDir()).filePath("tone.wav");
  EXPECT_TRUE(dj::test::writeFloatWav(job.files[0], sound));
  job.output = QDir(dj::test::homeDir()).filePath(name);
  job.seconds = 4.0;
  std::vector<const char*> all{"play 1 auto 0"};
  all.insert(all.end(), actions.begin(), actions.end());
  for (const char* text : all) {
    RenderJob::Action action;
    QString error;
    EXPECT_TRUE(RenderJob::parseAction(text, &action, &error)) << error.toStdString();
    job.actions.push_back(action);
  }
  OfflineRenderer renderer;
  EXPECT_TRUE(renderer.run(job)) << renderer.error().toStdString();
  *rate = renderer.sampleRate();
  return dj::test::readFloatWav(job.output).samples;
}

TEST(RenderEffects, AReverbInBankOneLeavesATailAfterTheTone) {
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  int rate = 0;
  // Bank 1 holds the presets in list order: position 4 is "Reverb".
  const std::vector<float> wet = render("reverb.wav", {"enable_effect 1 4 0"}, &rate);
  const std::vector<float> dry = render("dry.wav", {}, &rate);
  dj::snd::unbindModules();
  ASSERT_EQ(wet.size(), size_t(2 * 4 * rate));
  ASSERT_EQ(dry.size(), wet.size());
  EXPECT_GT(rms(dry, rate, 1.0, 1.9), 0.01);
  EXPECT_LT(rms(dry, rate, 2.3, 3.0), 1e-5);
  EXPECT_GT(rms(wet, rate, 2.3, 3.0), 1e-3);
}

}  // namespace
