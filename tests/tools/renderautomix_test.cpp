// Automix through the whole engine, offline: three 12 s tones in the
// render's playlist, a 4 s fade. Each track's end warning fades the next one
// in along the crossfader curves, and the deck that ended holds the track
// after. In the real-time tree nothing on the mixing thread locks or
// allocates.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"
#include "tests/tools/floatwavreader.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"

namespace {

using dj::audio::BassControl;
using dj::tools::OfflineRenderer;
using dj::tools::RenderJob;

constexpr int kAutomixRate = 44100;
constexpr double kWindow = 0.1;  // a whole number of periods of every tone

// The amplitude of `hz` in the left channel over [from, from + kWindow).
double amplitude(const std::vector<float>& out, int rate, double hz, double from) {
  const size_t start = size_t(std::llround(from * rate));
  const int n = int(std::llround(kWindow * rate));
  double re = 0, im = 0;
  for (int i = 0; i < n; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * i / rate;
    re += out[2 * (start + size_t(i))] * std::cos(w);
    im += out[2 * (start + size_t(i))] * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / n;
}

QString tone(double hz) {
  const dj::test::Sound sound =
      dj::test::makeSound(kAutomixRate, 2, 12 * kAutomixRate, [hz](int64_t f, int) {
        return float(0.25 * std::sin(2 * std::numbers::pi * hz * double(f) / kAutomixRate));
      });
  const QString path = QDir(dj::test::homeDir()).filePath(QString("tone%1.wav").arg(hz));
  EXPECT_TRUE(dj::test::writeFloatWav(path, sound));
  return path;
}

TEST(RenderAutomix, EachWarningFadesTheNextToneInAlongTheCurves) {
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  RenderJob job;
  QString error;
  ASSERT_TRUE(RenderJob::parseArguments(
      {"-o", QDir(dj::test::homeDir()).filePath("automix.wav"), "-t", "21", "--playlist",
       QStringList{tone(440), tone(660), tone(880)}.join(','), "--fade", "4", "-a",
       "automix 0 auto 0.5"},
      &job, &error))
      << error.toStdString();
  // The mixer page's "Mix" curves.
  cfg_mixer mixer;
  mixer.curveA = {{0, 0}, {60, 0}, {83, 100}, {100, 100}};
  mixer.curveB = {{0, 100}, {16.5, 100}, {40, 0}, {100, 0}};
  job.mixer = mixer;
  OfflineRenderer renderer;
  ASSERT_TRUE(renderer.run(job)) << renderer.error().toStdString();
  dj::snd::unbindModules();

  const std::vector<float> out = dj::test::readFloatWav(job.output).samples;
  const int rate = renderer.sampleRate();
  ASSERT_EQ(out.size(), size_t(2 * 21 * rate));
  const double full440 = amplitude(out, rate, 440, 4.0);
  const double full660 = amplitude(out, rate, 660, 14.0);
  ASSERT_GT(full440, 0.02);
  EXPECT_NEAR(full660, full440, 0.01 * full440);
  EXPECT_LT(amplitude(out, rate, 660, 4.0), 1e-3);

  // From 8.5 s to 12.5 s the crossfader moves from deck 1 to deck 2.
  const auto fader = [](double t) { return std::clamp((t - 8.5) / 4.0, 0.0, 1.0) * 100.0; };
  for (double t = 8.6; t < 12.3; t += 0.2) {
    SCOPED_TRACE(t);
    const double mid = t + kWindow / 2;
    EXPECT_NEAR(amplitude(out, rate, 440, t),
                full440 * BassControl::curveGain(mixer.curveA, float(fader(mid))), 0.05 * full440);
    EXPECT_NEAR(amplitude(out, rate, 660, t),
                full660 * BassControl::curveGain(mixer.curveB, float(fader(mid))), 0.05 * full660);
  }
  // Deck 1 holds the 880 Hz tone from its end on, silent until deck 2's
  // warning at 16.5 s, then faded in.
  for (double t : {12.7, 14.0, 16.3}) EXPECT_LT(amplitude(out, rate, 880, t), 1e-3) << t;
  EXPECT_LT(amplitude(out, rate, 440, 13.0), 1e-3);
  EXPECT_GT(amplitude(out, rate, 880, 19.0), full440 / 4);
  EXPECT_NEAR(amplitude(out, rate, 880, 20.7), full440, 0.01 * full440);
  EXPECT_LT(amplitude(out, rate, 660, 20.7), 1e-3);
}

}  // namespace
