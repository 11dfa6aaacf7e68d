// Effects hooked onto channels of the sound layer, rendered by the null
// device's manual clock.

#include <QDomDocument>
#include <atomic>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "tests/audio/effects/recordingfilter.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/boundedwait.h"

namespace dj::test {
namespace {

using dj::audio::CAudioEffectZPEffect;

class EffectHost : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
  }
  // An always-on effect with one filter multiplying by `gain`, fully wet at once.
  static std::unique_ptr<CAudioEffectZPEffect> gainEffect(float gain, int priority = 0) {
    auto effect = std::make_unique<CAudioEffectZPEffect>(priority);
    effect->setOnTransitionTime(0);
    auto* filter = new RecordingFilter();
    filter->setParam(0, gain);
    effect->addFilter(filter);
    return effect;
  }
  void render(uint32_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    ASSERT_TRUE(core().nullDeviceRender(out.data(), frames));
  }
  // A stream of g.channels channels, channel c at 0.25 x (c + 1).
  static uint32_t constantStream(Generator& g) {
    g.value = 0.25f;
    return core().streamCreate(48000, g.channels, SND_SAMPLE_FLOAT, Generator::proc, &g);
  }
  // The first `frames` frames captured, channel c at level x (c + 1).
  static void expectLevels(const Capture& capture, uint32_t frames, uint32_t channels,
                           float level) {
    ASSERT_GE(capture.size.load(), size_t(frames) * channels);
    for (size_t i = 0; i < size_t(frames) * channels; ++i)
      ASSERT_FLOAT_EQ(capture.data[i], level * float(i % channels + 1)) << "sample " << i;
  }
};

// A hook adding 1 to every sample.
void addOne(uint32_t, uint32_t, float* buffer, uint32_t length, void*) {
  for (uint32_t i = 0; i < length / 4; ++i) buffer[i] += 1.0f;
}

TEST_F(EffectHost, ProcessesEveryChannelOfAnyChannelCount) {
  for (uint32_t channels : {2u, 1u, 4u}) {
    SCOPED_TRACE(channels);
    Generator g{constantPerChannel, channels};
    const uint32_t stream = constantStream(g);
    ASSERT_NE(stream, 0u);
    auto effect = gainEffect(2.0f);
    effect->attach(stream);
    EXPECT_EQ(effect->channelCount(), int(channels));
    Capture capture(4096);
    ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &capture, -100), 0u);
    ASSERT_TRUE(core().channelPlay(stream, 0));
    render(256);
    ASSERT_NO_FATAL_FAILURE(expectLevels(capture, 256, channels, 0.5f));

    // attach(0) unhooks it: the data passes as it is.
    effect->attach(0);
    capture.size.store(0);
    render(64);
    ASSERT_NO_FATAL_FAILURE(expectLevels(capture, 64, channels, 0.25f));
    ASSERT_TRUE(core().streamFree(stream));
  }
}

TEST_F(EffectHost, PriorityOrdersTheHooks) {
  Generator g{constantPerChannel, 2};
  g.value = 1.0f;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  auto effect = gainEffect(2.0f, 0);
  effect->attach(stream);
  ASSERT_NE(core().channelSetDSP(stream, addOne, nullptr, 5), 0u);
  Capture capture(1024);
  ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &capture, -100), 0u);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  render(16);
  EXPECT_FLOAT_EQ(capture.data[0], (1.0f + 1.0f) * 2.0f);  // add, then the effect
  effect->setPriority(10);
  capture.size.store(0);
  render(16);
  EXPECT_FLOAT_EQ(capture.data[0], 1.0f * 2.0f + 1.0f);  // the effect, then add

  // A mirror takes its master's priority when its controlling thread asks.
  effect->attach(0);
  CAudioEffectZPEffect mirror(*effect, 0);
  mirror.attach(stream);
  effect->setPriority(20);
  mirror.applyRequests();
  capture.size.store(0);
  render(16);
  EXPECT_FLOAT_EQ(capture.data[0], 1.0f * 2.0f + 1.0f);
  mirror.attach(0);
  ASSERT_TRUE(core().streamFree(stream));
}

TEST_F(EffectHost, AnAlwaysOnEffectFadesInAfterAttach) {
  Generator g{constantPerChannel, 2};
  g.value = 1.0f;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  auto effect = gainEffect(0.0f);
  effect->setOnTransitionTime(10);  // 480 frames
  effect->attach(stream);
  Capture capture(2048);
  ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &capture, -100), 0u);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  render(500);
  EXPECT_NEAR(capture.data[0], 1.0f - 1.0f / 480.0f, 1e-6);
  EXPECT_NEAR(capture.data[2 * 239], 0.5f, 1e-6);
  EXPECT_EQ(capture.data[2 * 479], 0.0f);
  EXPECT_EQ(capture.data[2 * 499 + 1], 0.0f);
  ASSERT_TRUE(core().streamFree(stream));
}

// A mirror of an effect that is off until switched on (most of a deck's
// banks) is hooked without its scratch and leaves the channel dry; switched
// on while hooked, it gets the scratch before the render can use it and
// processes from the next block; a channel of another channel count makes
// it again. The real-time tree checks that no render allocates.
TEST_F(EffectHost, AnEffectSwitchedOnWhileHookedGetsItsScratchThen) {
  QDomDocument description;
  ASSERT_TRUE(description.setContent(QStringLiteral("<effect name=\"Off\" always=\"0\"/>")));
  CAudioEffectZPEffect master(0);
  master.loadFromXml(description.documentElement(), false);
  master.setOnTransitionTime(0);
  auto* filter = new RecordingFilter();
  filter->setParam(0, 2.0f);
  ASSERT_TRUE(master.addFilter(filter));
  EXPECT_FALSE(master.hasScratch());

  for (uint32_t channels : {2u, 1u}) {
    SCOPED_TRACE(channels);
    Generator g{constantPerChannel, channels};
    const uint32_t stream = constantStream(g);
    ASSERT_NE(stream, 0u);
    CAudioEffectZPEffect mirror(master, 0);
    mirror.attach(stream);
    EXPECT_FALSE(mirror.hasScratch());
    Capture capture(16384);
    ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &capture, -100), 0u);
    ASSERT_TRUE(core().channelPlay(stream, 0));
    render(64);
    ASSERT_NO_FATAL_FAILURE(expectLevels(capture, 64, channels, 0.25f));

    mirror.setActive(true, 0);
    EXPECT_TRUE(mirror.hasScratch());
    capture.size.store(0);
    render(6000);  // more than the scratch: the block runs in pieces
    ASSERT_NO_FATAL_FAILURE(expectLevels(capture, 6000, channels, 0.5f));
    mirror.attach(0);
    ASSERT_TRUE(core().streamFree(stream));
  }
}

// One thread renders a mirror on the null device, this one adds, removes
// and swaps filters on its master, a third moves the knobs.
TEST_F(EffectHost, StructureAndKnobsChangeWhileAMirrorRenders) {
  Generator g{sine, 2};
  g.frequency = 440.0;
  g.rate = 48000.0;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  CAudioEffectZPEffect master(0);
  master.setSmoothFactor(0.5f);
  for (int i = 0; i < 3; ++i) {
    auto* f = new RecordingFilter();
    f->setMapping(1 + i, 3);
    master.addFilter(f);
  }
  CAudioEffectZPEffect mirror(master, 0);
  mirror.attach(stream);
  ASSERT_TRUE(core().channelPlay(stream, 0));

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread renderer([&] {
    std::vector<float> out(2 * 256);
    while (!stop.load()) {
      core().nullDeviceRender(out.data(), 256);
      for (float s : out)
        if (!std::isfinite(s)) finite.store(false);
    }
  });
  std::thread knobs([&] {
    float v = 0.0f;
    while (!stop.load()) {
      for (int k = 0; k < 6; ++k) mirror.setParam(k, v);
      v = v > 999.0f ? 0.0f : v + 37.0f;
      std::this_thread::yield();
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int round = 0;
  while (std::chrono::steady_clock::now() < end) {
    auto* f = new RecordingFilter();
    f->setMapping(1 + round % 6, 3);
    master.addFilter(f);
    master.swapFilters(0, int(master.filters().size()) - 1);
    if (master.filters().size() > 4) master.removeFilter(round % 3);
    if (round % 7 == 0) mirror.filters().first()->updateSampleRate(round % 2 ? 44100 : 48000);
    ++round;
  }
  stop.store(true);
  renderer.join();
  knobs.join();
  EXPECT_TRUE(finite.load());
  EXPECT_EQ(mirror.filters().size(), master.filters().size());
  mirror.attach(0);
  ASSERT_TRUE(core().streamFree(stream));
}

TEST_F(EffectHost, StructuralEditsNeverWaitForARenderUnderWay) {
  // A device thread held inside its render: the effects page's adds, swaps
  // and removals, on the master and through it on its mirror, go through
  // without waiting for it; what they replaced or removed goes with the
  // engine's next tick.
  CAudioEffectZPEffect master(0);
  CAudioEffectZPEffect mirror(master, 0);
  ASSERT_TRUE(master.addFilter(new RecordingFilter()));
  std::atomic<bool> inside{false};
  std::atomic<bool> edited{false};
  std::thread device([&] {
    core().graphEnter();
    inside.store(true);
    while (!edited.load()) std::this_thread::yield();
    core().graphLeave();
  });
  if (!dj::test::waitUntil([&] { return inside.load(); })) {
    edited.store(true);
    device.join();
    FAIL() << "the device thread never entered its render";
  }
  ASSERT_TRUE(master.addFilter(new RecordingFilter()));
  ASSERT_TRUE(master.swapFilters(0, 1));
  ASSERT_TRUE(master.removeFilter(0));
  // 0 when an edit waited for the held render and gave up on it.
  const int settled = core().graphSettled();
  edited.store(true);
  device.join();
  EXPECT_EQ(settled, 1) << "an edit waited for the render under way";
  EXPECT_EQ(mirror.filters().size(), 1);
  core().graphDrain();
  EXPECT_EQ(core().graphSettled(), 1);
}

// A deck's bank mirrors as the program drives them: the effect list's
// thread (here this one) edits the master's priority and transition times
// and turns the mirrors' knobs and switches, the engine thread attaches,
// detaches, re-times and applies the master's edits, a third thread
// renders. Every mirror field is written by one thread only (under the
// race checker), and no hook outlives its detach.
TEST_F(EffectHost, BankMirrorsHaveOneControllingThread) {
  Generator g{constantPerChannel, 2};
  g.value = 1.0f;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  CAudioEffectZPEffect master(0);
  master.setOnTransitionTime(0);
  master.setOffTransitionTime(0);
  auto* filter = new RecordingFilter();
  filter->setParam(1, 2.0f);
  master.addFilter(filter);
  CAudioEffectZPEffect first(master, 0);
  CAudioEffectZPEffect second(master, 1000);
  CAudioEffectZPEffect* mirrors[] = {&first, &second};

  constexpr int kRounds = 10000;
  std::atomic<bool> stop{false};
  std::thread renderer([&] {
    std::vector<float> out(2 * 64);
    while (!stop.load()) core().nullDeviceRender(out.data(), 64);
  });
  std::thread engine([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (CAudioEffectZPEffect* m : mirrors) {
        if (round % 3 == 0) m->updateSampleRate(round % 2 ? 44100 : 48000);
        m->attach(round % 2 ? 0 : stream);
        m->applyRequests();
      }
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    master.setPriority(round % 7);
    master.setOnTransitionTime(round % 11);
    master.setOffTransitionTime(round % 13);
    for (CAudioEffectZPEffect* m : mirrors) {
      m->setParam(round % 6, float(round % 1000));
      m->setActive(round % 2 == 0, 0);
    }
  }
  engine.join();
  stop.store(true);
  renderer.join();

  // Detached after the last round (an odd one): the signal passes as it is.
  Capture capture(512);
  ASSERT_NE(core().channelSetDSP(stream, Capture::proc, &capture, -100), 0u);
  render(64);
  ASSERT_GE(capture.size.load(), size_t(128));
  for (size_t i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(capture.data[i], float(i % 2 + 1)) << i;
  for (CAudioEffectZPEffect* m : mirrors) EXPECT_EQ(m->priority(), (kRounds - 1) % 7);
  ASSERT_TRUE(core().streamFree(stream));
}

}  // namespace
}  // namespace dj::test
