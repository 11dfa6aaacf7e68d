// The output stage on the null device: output mixers with their volume stage
// and matrix, a test source split onto them, and its level meter.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "app/settingsmanager.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/peakmeter.h"
#include "audio/engine/splittermanager.h"
#include "tests/platform/sound/graphtestbase.h"

namespace dj::audio {
namespace {

using test::Capture;
using test::Generator;

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kOutputDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;
constexpr float kBoost = AudioMixer::kMasterBoost;

double g_now = 0.0;
double manualClock() { return g_now; }

// A source as a deck would be: one decoding stream, split to the outputs.
class TestSource : public SplitterManager {
 public:
  TestSource(Generator::Fn fn, float value) {
    generator.fn = fn;
    generator.value = value;
    generator.rate = kOutputRate;
    stream = dj::snd::core().streamCreate(kOutputRate, 2, kOutputDecodeFloat, Generator::proc,
                                          &generator);
  }
  ~TestSource() override {
    removeSplitters();
    dj::snd::core().streamFree(stream);
  }
  Generator generator;
  uint32_t stream = 0;
};

class OutputsTest : public test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    SplitterManager::setClock(&manualClock);
    g_now = 10.0;
  }
  void TearDown() override {
    sources.clear();
    outputs.clear();
    SplitterManager::setClock(nullptr);
    GraphTest::TearDown();
  }

  void device(uint32_t channels) { openNullDevice(kOutputRate, channels); }

  AudioMixer* output(int type, int channel, int deviceChannels, bool mono = false,
                     int monoType = 0) {
    AudioMixer::Route route;
    route.type = type;
    route.channel = channel;
    route.deviceChannels = deviceChannels;
    route.mono = mono;
    route.monoType = monoType;
    auto mixer = std::make_unique<AudioMixer>(route);
    EXPECT_TRUE(mixer->openStream(kOutputRate, false, &gain));
    outputs.push_back(std::move(mixer));
    return outputs.back().get();
  }
  std::vector<AudioMixer*> outputList() const {
    std::vector<AudioMixer*> list;
    for (const auto& o : outputs) list.push_back(o.get());
    return list;
  }
  TestSource* source(Generator::Fn fn, float value) {
    sources.push_back(std::make_unique<TestSource>(fn, value));
    EXPECT_NE(sources.back()->stream, 0u);
    return sources.back().get();
  }
  // Renders `frames` frames of the device with `channels` channels.
  std::vector<float> render(uint32_t frames, uint32_t channels) {
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    EXPECT_TRUE(core().nullDeviceRender(out.data(), frames));
    return out;
  }

  std::atomic<float> gain{1.0f};
  std::vector<std::unique_ptr<AudioMixer>> outputs;
  std::vector<std::unique_ptr<TestSource>> sources;
};

TEST_F(OutputsTest, MasterPlaysThreeDecibelsUpAndHeadphonesAsTheyAre) {
  device(4);
  output(0, 0, 4);
  output(1, 2, 4);
  TestSource* src = source(test::constantPerChannel, 0.25f);  // left 0.25, right 0.5
  src->CreateSplitters(src->stream, outputList(), 2);
  ASSERT_TRUE(src->PlaySplitters());
  const std::vector<float> out = render(256, 4);
  for (uint32_t f = 0; f < 256; f += 51) {
    SCOPED_TRACE(f);
    EXPECT_FLOAT_EQ(out[f * 4 + 0], 0.25f * kBoost);
    EXPECT_FLOAT_EQ(out[f * 4 + 1], 0.5f * kBoost);
    EXPECT_FLOAT_EQ(out[f * 4 + 2], 0.25f);
    EXPECT_FLOAT_EQ(out[f * 4 + 3], 0.5f);
  }
}

TEST_F(OutputsTest, MasterVolumeRampsOverOneHundredSampleValues) {
  device(2);
  gain = 0.2f;
  output(0, 0, 2);
  TestSource* src = source(test::constantPerChannel, 0.5f);  // left 0.5, right 1.0
  src->CreateSplitters(src->stream, outputList(), 2);
  ASSERT_TRUE(src->PlaySplitters());
  std::vector<float> out = render(64, 2);
  EXPECT_FLOAT_EQ(out.back(), 1.0f * 0.2f * kBoost);

  gain = 0.8f;
  out = render(128, 2);
  const float step = (0.8f - 0.2f) / 100.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float source = i % 2 == 0 ? 0.5f : 1.0f;
    const float g = i < 100 ? 0.2f + step * static_cast<float>(i + 1) : 0.8f;
    ASSERT_NEAR(out[i], source * g * kBoost, 1e-5f) << i;
  }
  // A change within the threshold is taken at once.
  gain = 0.8005f;
  out = render(4, 2);
  EXPECT_FLOAT_EQ(out[0], 0.5f * 0.8005f * kBoost);

  // A volume from outside the scale plays at full level at most, and one
  // that is not a number as silence.
  for (auto [set, applied] : {std::pair{4.0f, 1.0f}, {std::nanf(""), 0.0f}, {-1.0f, 0.0f}}) {
    SCOPED_TRACE(set);
    gain = set;
    render(128, 2);
    out = render(4, 2);
    EXPECT_FLOAT_EQ(out[0], 0.5f * applied * kBoost);
  }
}

TEST_F(OutputsTest, RoutingMatrixPlacesEachOutputOnItsChannels) {
  struct Row {
    const char* name;
    bool mono;
    int monoType;
    int channel;
    std::vector<float> matrix;  // 4 device channels x (left, right)
  };
  const Row rows[] = {
      {"stereo on 1-2", false, 0, 1, {0, 0, 1, 0, 0, 1, 0, 0}},
      {"mono left on 0", true, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"mono right on 3", true, 1, 3, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"mono both on 2", true, 2, 2, {0, 0, 0, 0, 1, 1, 0, 0}},
      {"a channel beyond the device uses 0", true, 0, 7, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AudioMixer::Route route{0, r.mono, r.monoType, r.channel, 4, 0};
    std::vector<float> matrix;
    ASSERT_TRUE(AudioMixer::buildMatrix(route, matrix));
    EXPECT_EQ(matrix, r.matrix);
  }
  // A stereo pair starting on the last channel has no room for its right side.
  std::vector<float> matrix;
  EXPECT_FALSE(AudioMixer::buildMatrix({0, false, 0, 3, 4, 0}, matrix));
  AudioMixer lastPair({0, false, 0, 3, 4, 0});
  EXPECT_FALSE(lastPair.openStream(kOutputRate, false, &gain));
  EXPECT_EQ(lastPair.stream(), 0u);
}

TEST_F(OutputsTest, MonoRightOutputPlaysOnlyOnChannelThree) {
  device(4);
  output(1, 3, 4, true, 1);  // headphones: no volume stage
  TestSource* src = source(test::constantPerChannel, 0.25f);
  src->CreateSplitters(src->stream, outputList(), 2);
  ASSERT_TRUE(src->PlaySplitters());
  const std::vector<float> out = render(64, 4);
  for (uint32_t f = 0; f < 64; ++f) {
    ASSERT_EQ(out[f * 4 + 0], 0.0f);
    ASSERT_EQ(out[f * 4 + 1], 0.0f);
    ASSERT_EQ(out[f * 4 + 2], 0.0f);
    ASSERT_FLOAT_EQ(out[f * 4 + 3], 0.5f);
  }
}

TEST_F(OutputsTest, SplitSourceStartsOnTheSameFrameEverywhere) {
  device(2);
  std::vector<std::unique_ptr<Capture>> captures;
  for (int type : {0, 2, 1}) {
    AudioMixer* o = output(type, 0, 2);
    captures.push_back(std::make_unique<Capture>(4096));
    ASSERT_NE(core().channelSetDSP(o->stream(), Capture::proc, captures.back().get(), INT_MIN), 0u);
  }
  TestSource* src = source(test::ramp, 0.0f);  // frame n carries n + 1
  src->CreateSplitters(src->stream, outputList(), 2);
  render(100, 2);  // paused: silence everywhere
  ASSERT_TRUE(src->PlaySplitters());
  render(300, 2);

  std::vector<std::size_t> firstSound;
  for (const auto& c : captures) {
    std::size_t i = 0;
    while (i < c->size && c->data[i] == 0.0f) ++i;
    ASSERT_LT(i, c->size.load());
    firstSound.push_back(i);
  }
  EXPECT_EQ(firstSound[0], firstSound[1]);
  EXPECT_EQ(firstSound[0], firstSound[2]);
  // Each output heard the same first frame: deck A and master through their
  // volume stage, the headphones as it is.
  EXPECT_FLOAT_EQ(captures[0]->data[firstSound[0]], kBoost);
  EXPECT_FLOAT_EQ(captures[1]->data[firstSound[0]], kBoost);
  EXPECT_FLOAT_EQ(captures[2]->data[firstSound[0]], 1.0f);

  // Paused together too: nothing more after the pause.
  ASSERT_TRUE(src->PauseSplitters());
  const std::vector<float> out = render(64, 2);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(OutputsTest, SplittersFollowTheOutputKinds) {
  device(2);
  output(0, 0, 2);  // master
  output(1, 0, 2);  // headphones
  output(2, 0, 2);  // deck A
  output(3, 0, 2);  // deck B
  TestSource* deckB = source(test::constantPerChannel, 0.25f);
  deckB->CreateSplitters(deckB->stream, outputList(), 3);
  EXPECT_NE(deckB->firstSplitter(), 0u);
  EXPECT_FLOAT_EQ(deckB->outputVolume(), 1.0f);

  ASSERT_TRUE(deckB->SetVolumeSplitters(0.3f, true));
  EXPECT_FLOAT_EQ(deckB->outputVolume(), 1.0f);  // headphones only
  ASSERT_TRUE(deckB->SetVolumeSplitters(0.6f, false));
  EXPECT_FLOAT_EQ(deckB->outputVolume(), 0.6f);

  // Heard on master, headphones and deck B (all on channels 0-1), not on
  // deck A: 0.6 x boost twice plus 0.3.
  ASSERT_TRUE(deckB->PlaySplitters());
  const std::vector<float> out = render(16, 2);
  EXPECT_NEAR(out[0], 0.25f * (0.6f * kBoost * 2 + 0.3f), 1e-5f);

  deckB->removeSplitters();
  EXPECT_EQ(deckB->firstSplitter(), 0u);
}

TEST_F(OutputsTest, SourceWithoutOutputsReadsNothing) {
  device(2);
  output(3, 0, 2);  // only deck B's output
  TestSource* deckA = source(test::constantPerChannel, 0.25f);
  deckA->CreateSplitters(deckA->stream, outputList(), 2);
  EXPECT_EQ(deckA->firstSplitter(), 0u);
  EXPECT_FLOAT_EQ(deckA->outputVolume(), 0.5f);
  EXPECT_TRUE(deckA->PlaySplitters());
  render(64, 2);
  float left = -1, right = -1;
  deckA->readLevel(left, right);
  EXPECT_EQ(left, 0.0f);
  EXPECT_EQ(right, 0.0f);
}

TEST_F(OutputsTest, MeterShowsTheFramePlayingNow) {
  device(2);
  output(0, 0, 2);
  TestSource* src = source(test::constantPerChannel, 0.25f);
  src->CreateSplitters(src->stream, outputList(), 2);
  ASSERT_TRUE(src->PlaySplitters());

  // What the meter must show: the same follower on the same signal.
  PeakMeter reference(kOutputRate, 2);
  const std::vector<float> steady(512 * 2, 0.0f);
  std::vector<float> in(512 * 2), expected(512 * 2);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 2 == 0 ? 0.25f : 0.5f;
  reference.process(in.data(), expected.data(), 512);

  g_now = 20.0;
  render(512, 2);
  const float scale = static_cast<float>(SplitterManager::meterScale());
  EXPECT_FLOAT_EQ(scale, 3.0f);
  struct Row {
    double after;  // seconds after the block
    std::size_t frame;
  };
  for (const Row& r : {Row{0.0, 0}, Row{100.5 / kOutputRate, 100}, Row{511.0 / kOutputRate, 511},
                       Row{1.0, 511}, Row{-1.0, 0}}) {
    SCOPED_TRACE(r.after);
    g_now = 20.0 + r.after;
    float left = 0, right = 0;
    src->readLevel(left, right);
    EXPECT_FLOAT_EQ(left, expected[r.frame * 2] * scale);
    EXPECT_FLOAT_EQ(right, expected[r.frame * 2 + 1] * scale);
  }

  // A steady signal settles on its peak.
  for (int i = 0; i < 40; ++i) render(512, 2);
  float left = 0, right = 0;
  src->readLevel(left, right);
  EXPECT_NEAR(left, 0.25f * scale, 0.01f);
  EXPECT_NEAR(right, 0.5f * scale, 0.01f);
}

// A render stalled inside a hook of the output stage (a device thread
// stopped mid-callback) past the wait that removes it: the output, the
// source or the effect goes without waiting for it, and what the hook reads
// stays until the render has returned (AddressSanitizer: freed under it
// before).
class StalledOutputsTest : public OutputsTest {
 protected:
  void SetUp() override {
    stalledHooks = true;
    OutputsTest::SetUp();
  }
};

TEST_F(StalledOutputsTest, AnOutputOrSourceFreedUnderARenderStalledInItsHook) {
  struct Case {
    const char* hook;
    int priority;
    bool outputGoes;  // else the source
  };
  for (const Case& c : {Case{"volume stage", AudioMixer::kVolumePriority, true},
                        Case{"level meter", SplitterManager::kLevelPriority, false}}) {
    SCOPED_TRACE(c.hook);
    device(2);
    output(0, 0, 2);
    TestSource* src = source(test::constantPerChannel, 0.25f);
    src->CreateSplitters(src->stream, outputList(), 2);
    ASSERT_TRUE(src->PlaySplitters());
    test::StalledHooks::arm(c.priority);
    EXPECT_TRUE(test::StalledHooks::tearDownUnder([&] { render(256, 2); },
                                                  [&] {
                                                    if (c.outputGoes)
                                                      outputs.clear();
                                                    else
                                                      sources.clear();
                                                  }));
    sources.clear();
    outputs.clear();
  }
}

TEST_F(StalledOutputsTest, AnEffectDisposedUnderARenderStalledInIt) {
  constexpr int kPriority = 500;
  TestSource* src = source(test::constantPerChannel, 0.25f);
  auto* effect = new CAudioEffectZPEffect(kPriority);
  effect->attach(src->stream);
  test::StalledHooks::arm(kPriority);
  EXPECT_TRUE(test::StalledHooks::tearDownUnder(
      [&] {
        std::vector<float> block(2 * 256);
        core().channelGetData(src->stream, block.data(),
                              uint32_t(block.size() * sizeof(float)) | SND_DATA_FLOAT);
      },
      [&] { CAudioEffectZPEffect::dispose(effect); }));
}

TEST(PeakMeter, RisesWithinTenMillisecondsAndFallsTwentyFourDecibelsInTwoPointEight) {
  const int rate = 48000;
  PeakMeter meter(rate, 1);
  const int rise = rate / 100;
  std::vector<float> in(static_cast<std::size_t>(rise), 1.0f), out(in.size());
  meter.process(in.data(), out.data(), static_cast<uint32_t>(rise));
  EXPECT_GT(20 * std::log10(out.back()), -2.5);
  EXPECT_LT(20 * std::log10(out.back()), -1.5);
  for (int i = 0; i < 100; ++i) meter.process(in.data(), out.data(), static_cast<uint32_t>(rise));
  const float top = out.back();
  EXPECT_NEAR(top, 1.0f, 1e-3f);

  const auto fall = static_cast<std::size_t>(rate * 28 / 10);
  std::vector<float> silence(fall, 0.0f), down(fall);
  meter.process(silence.data(), down.data(), static_cast<uint32_t>(fall));
  EXPECT_NEAR(20 * std::log10(down.back() / top), -24.0, 0.1);
  EXPECT_FALSE(std::isnan(down.back()));
}

TEST(MeterScale, ComesFromTheGeneralSettings) {
  // Read by the process's first manager: this one is made first.
  SplitterManager::forgetMeterScale();
  settings_manager::instance()->setValue(Settings_General, QStringLiteral("vumeter-scale-factor"),
                                         QStringLiteral("2.5"));
  SplitterManager first;
  EXPECT_DOUBLE_EQ(SplitterManager::meterScale(), 2.5);
  SplitterManager::forgetMeterScale();  // for the cases after this one
}

}  // namespace
}  // namespace dj::audio
