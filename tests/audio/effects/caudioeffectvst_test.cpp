// The plug-in effect over real LV2 plug-ins on the null device.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/effects/caudioeffectvst.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/platform/sound/lv2fixture.h"

namespace dj::test {
namespace {

using dj::audio::CAudioEffectVST;

// Plays a 440 Hz sine on the null device and compares the output with the same sine computed
// directly, so whatever an effect changes shows as a difference. The stream pulls from gen through
// a raw pointer, so gen has to live until TearDown has freed the stream.
class PluginEffect : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    folder = m_dir.path().toStdString() + "/LV2 Plugins";
    ASSERT_TRUE(linkLv2Bundles(folder, {kAmpBundle, kDelayBundle, kOscillatorBundle}));
    // All three linked bundles have to be found here, or the tests would fail later for a less
    // obvious reason.
    ASSERT_EQ(snd::plugin().pluginScan(folder.c_str(), nullptr, nullptr), 3);
    gen = Generator{sine, 2, 48000.0, 440.0};
    stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &gen);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(core().channelPlay(stream, 0));
  }
  void TearDown() override {
    core().streamFree(stream);
    GraphTest::TearDown();
  }
  // The next `frames` of the device, and what the stream made without effects.
  std::vector<float> render(uint32_t frames, std::vector<float>* dry = nullptr) {
    // The dry signal is worked out before the render, while gen.frame still counts the first frame
    // to come; afterwards the generator has moved on.
    if (dry) {
      dry->resize(size_t(frames) * 2);
      for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < 2; ++c) (*dry)[size_t(i) * 2 + c] = sine(gen.frame + i, c, gen);
    }
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_TRUE(core().nullDeviceRender(out.data(), frames));
    return out;
  }
  void expectGain(double db, uint32_t frames = 3000) {
    std::vector<float> dry;
    const std::vector<float> out = render(frames, &dry);
    // 6 dB is a factor of about 1.995 and 0 dB is 1, which expects the dry signal back within
    // 1e-4.
    const double gain = std::pow(10.0, db / 20.0);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], dry[i] * gain, 1e-4) << i;
  }

  QTemporaryDir m_dir;
  std::string folder;
  Generator gen;
  uint32_t stream = 0;
};

TEST_F(PluginEffect, OffersSixKnobsAndAFreshAttachIsBypassed) {
  CAudioEffectVST delay(kDelayUri);
  EXPECT_EQ(delay.getName(), "");  // nothing loaded before attach
  EXPECT_EQ(delay.getParamCount(), 0);
  delay.attach(stream);
  ASSERT_NE(delay.handle(), 0u);
  EXPECT_EQ(delay.getName(), "L/C/R Delay");
  ASSERT_EQ(delay.getParamCount(), 6);
  const char* names[] = {"L delay (ms)", "L level",      "C delay (ms)",
                         "C level",      "R delay (ms)", "R level"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(delay.getParamName(i), names[i]);
    EXPECT_EQ(delay.getParamMin(i), 0.0f);
    EXPECT_EQ(delay.getParamMax(i), 1.0f);
    EXPECT_GE(delay.getParamDefault(i), 0.0f);
    EXPECT_LE(delay.getParamDefault(i), 1.0f);
  }
  EXPECT_EQ(delay.getParamName(6), "");
  // Index 6 is one past the last knob, so setting it has to leave unchanged whatever the plug-in
  // reports for it.
  const float before = snd::plugin().pluginGetParam(delay.handle(), 6);
  delay.setParam(6, 0.9f);
  EXPECT_EQ(snd::plugin().pluginGetParam(delay.handle(), 6), before);
  delay.setParam(1, 0.3f);
  EXPECT_FLOAT_EQ(snd::plugin().pluginGetParam(delay.handle(), 1), 0.3f);
  // NaN is refused and the 0.3 set before stays.
  delay.setParam(1, std::nanf(""));
  EXPECT_FLOAT_EQ(snd::plugin().pluginGetParam(delay.handle(), 1), 0.3f);
  EXPECT_TRUE(delay.hasEditor());
  EXPECT_TRUE(delay.updateSampleRate(96000));

  std::vector<float> dry;
  const std::vector<float> out = render(4096, &dry);
  // Exact equality, since knobs were set but setActive was not called: no gain or blend may touch
  // the samples.
  ASSERT_EQ(out, dry);
}

TEST_F(PluginEffect, TheAmpGainsWhenOnAlsoAfterAReattach) {
  CAudioEffectVST amp(kAmpUri);
  amp.attach(stream);
  // The knob runs from 0 to 1 over -70 to +70 dB, so 6 dB is 76 / 140, about 0.543.
  amp.setParam(0, (6.0f + 70.0f) / 140.0f);
  ASSERT_TRUE(amp.setActive(true, 1000));
  expectGain(6.0);
  // A new instance hears the stored knob, and starts off.
  amp.attach(stream);
  expectGain(0.0, 256);
  ASSERT_TRUE(amp.setActive(true, 1000));
  expectGain(6.0);
  ASSERT_TRUE(amp.setActive(false, 1000));
  std::vector<float> dry;
  // The comparison takes dry by reference and reads it only after render has filled it.
  EXPECT_EQ(render(2048, &dry), dry);
}

TEST_F(PluginEffect, RunsAtItsOwnPriority) {
  // Hooks of higher priority run first: a bank at 2000 runs inside the
  // blend whose copy is at 2001 and mix at 1999.
  Capture before(1024), after(1024);
  ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &before, 2001), 0u);
  ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &after, 1999), 0u);
  CAudioEffectVST amp(kAmpUri, 2000);
  amp.attach(stream);
  // 90 / 140 is 20 dB, the factor of 10 checked below between the captures taken before and after
  // the effect.
  amp.setParam(0, (20.0f + 70.0f) / 140.0f);
  ASSERT_TRUE(amp.setActive(true, 2000));
  render(256);
  ASSERT_EQ(before.size.load(), after.size.load());
  for (size_t i = 0; i < 512; ++i) ASSERT_NEAR(after.data[i], before.data[i] * 10.0f, 1e-4) << i;
}

TEST_F(PluginEffect, APluginThatCannotBeLoadedTakesTheFailurePath) {
  // Removed after the scan, so the first URI names a plug-in whose bundle has since gone. The
  // second is still linked, and the third was not among the linked bundles.
  std::filesystem::remove(folder + "/" + kDelayBundle);
  for (const char* uri : {kDelayUri, kOscillatorUri, "urn:orvato:test:nothing"}) {
    SCOPED_TRACE(uri);
    CAudioEffectVST effect(uri);
    for (uint32_t channel : {0u, stream}) {
      effect.attach(channel);
      EXPECT_EQ(effect.handle(), 0u);
      EXPECT_EQ(effect.getName(), "");
      EXPECT_EQ(effect.getParamCount(), 0);
      EXPECT_EQ(effect.getParamDefault(0), 0.0f);
      effect.setParam(0, 0.5f);
      EXPECT_FALSE(effect.setActive(true, 1000));
    }
    std::vector<float> dry;
    EXPECT_EQ(render(256, &dry), dry);
  }
  // Unattached (channel 0) a plug-in loads, but cannot be switched on.
  CAudioEffectVST amp(kAmpUri);
  amp.attach(0);
  EXPECT_NE(amp.handle(), 0u);
  EXPECT_EQ(amp.getName(), "Simple amplifier");
  EXPECT_FALSE(amp.setActive(true, 1000));
}

TEST_F(PluginEffect, DeletingTheEffectWhileTheChannelRendersCallsNothingMore) {
  std::atomic<bool> stop{false};
  std::thread renderer([&] {
    std::vector<float> out(256 * 2);
    while (!stop.load()) core().nullDeviceRender(out.data(), 256);
  });
  for (int round = 0; round < 30; ++round) {
    // Even rounds use the delay and odd ones the amplifier, 15 each. The sleep leaves the renderer
    // time to pass through the active effect before it is deleted.
    auto effect = std::make_unique<CAudioEffectVST>(round % 2 ? kAmpUri : kDelayUri);
    effect->attach(stream);
    effect->setParam(0, 0.7f);
    ASSERT_TRUE(effect->setActive(true, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    effect.reset();  // the hook is gone and the instance freed
  }
  stop.store(true);
  // Once the thread has ended nothing else moves gen.frame, so the dry signal can be computed
  // again and has to match exactly.
  renderer.join();
  std::vector<float> dry;
  EXPECT_EQ(render(256, &dry), dry);
}

}  // namespace
}  // namespace dj::test
