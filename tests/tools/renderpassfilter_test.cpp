// The pass filter through the whole engine, offline: a tone pair on deck 1,
// the knob turned to the low-pass side, the filter switched on; the master
// loses the high tone and keeps the low one. In the real-time tree nothing
// on the mixing thread locks or allocates.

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

// The amplitude of `hz` in the left channel over [from, from + 1) seconds.
double amplitude(const std::vector<float>& out, int rate, double hz, double from) {
  const size_t start = size_t(from * rate);
  double re = 0, im = 0;
  for (int i = 0; i < rate; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * i / rate;
    re += out[2 * (start + size_t(i))] * std::cos(w);
    im += out[2 * (start + size_t(i))] * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / rate;
}

TEST(RenderPassFilter, TheLowPassSideIsHeardAtTheMaster) {
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  RenderJob job;
  const dj::test::Sound sound = dj::test::makeSound(kRate, 2, 8 * kRate, [](int64_t f, int) {
    const double t = double(f) / kRate;
    return float(0.2 * std::sin(2 * std::numbers::pi * 50 * t) +
                 0.2 * std::sin(2 * std::numbers::pi * 5000 * t));
  });
  job.files[0] = QDir(dj::test::homeDir()).filePath("pair.wav");
  ASSERT_TRUE(dj::test::writeFloatWav(job.files[0], sound));
  job.output = QDir(dj::test::homeDir()).filePath("passfilter.wav");
  job.seconds = 6.0;
  // Position 3277 of 32766 on the centred knob is -0.8: the low-pass side.
  for (const char* text :
       {"play 1 auto 0", "set_pass_filter_amount 1 3277 1", "toggle_pass_filter 1 auto 3"}) {
    RenderJob::Action action;
    QString error;
    ASSERT_TRUE(RenderJob::parseAction(text, &action, &error)) << error.toStdString();
    job.actions.push_back(action);
  }
  OfflineRenderer renderer;
  ASSERT_TRUE(renderer.run(job)) << renderer.error().toStdString();
  dj::snd::unbindModules();

  const std::vector<float> out = dj::test::readFloatWav(job.output).samples;
  const int rate = renderer.sampleRate();
  ASSERT_EQ(out.size(), size_t(2 * 6 * rate));
  // Turned while off, the knob changes nothing; on, after the one-second
  // fade, 5 kHz is gone and 50 Hz stays.
  const double highBefore = amplitude(out, rate, 5000, 1.5);
  const double lowBefore = amplitude(out, rate, 50, 1.5);
  ASSERT_GT(highBefore, 0.01);
  EXPECT_LT(20 * std::log10(amplitude(out, rate, 5000, 4.5) / highBefore), -40.0);
  EXPECT_NEAR(20 * std::log10(amplitude(out, rate, 50, 4.5) / lowBefore), 0.0, 1.0);
}

}  // namespace
