/*
 * Feeds stereo blocks to an effect's DSP callback and checks the samples that come back, together
 * with what the filters' kits logged about their calls. With an input of 1 and a filter gain of 0
 * the wet signal is silent, so the output shows the fade directly. Tests of knobs and pieces set
 * the on time to 0 first, because an effect otherwise fades in. The later tests check knob limits,
 * filter order and how a mirror follows its master.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "tests/audio/effects/recordingfilter.h"

using dj::audio::CAudioEffectZPEffect;
using dj::audio::ZPFilterBase;
using dj::test::RecordingFilter;

namespace {

// The effect's hook driven directly, as the mixing thread calls it.
class EffectChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 48 kHz a millisecond is 48 frames, which the frame counts below rely on.
    dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
  }

  static void run(CAudioEffectZPEffect& effect, std::vector<float>& buffer) {
    CAudioEffectZPEffect::effectDspProc(1, 1, buffer.data(),
                                        uint32_t(buffer.size() * sizeof(float)), &effect);
  }
  // Interleaved stereo: left 1, right -0.5 in every frame.
  static std::vector<float> stereo(int frames) {
    std::vector<float> b(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
      b[size_t(f) * 2] = 1.0f;
      b[size_t(f) * 2 + 1] = -0.5f;
    }
    return b;
  }
  // A filter multiplying by `gain`, added to `effect`.
  static RecordingFilter* addGain(CAudioEffectZPEffect& effect, float gain) {
    auto* filter = new RecordingFilter();
    filter->setParam(0, gain);
    EXPECT_TRUE(effect.addFilter(filter));
    return filter;
  }
};

TEST_F(EffectChain, OffAndFadedOutLeavesTheBufferBitIdentical) {
  CAudioEffectZPEffect effect(0);
  effect.setAllwayEnabled(false);
  RecordingFilter* f = addGain(effect, 0.0f);
  std::vector<float> buffer(1024);
  std::mt19937 random(1);
  for (float& s : buffer) s = std::uniform_real_distribution<float>(-1, 1)(random);
  // NaN is not equal to itself, so the check below compares bytes and not floats.
  buffer[5] = NAN;
  const std::vector<float> before = buffer;
  run(effect, buffer);
  EXPECT_EQ(std::memcmp(buffer.data(), before.data(), buffer.size() * sizeof(float)), 0);
  EXPECT_EQ(f->kit()->calls.load(), 0);
}

TEST_F(EffectChain, FadesMoveOncePerFrameOverExactlyTheirTime) {
  struct Row {
    int onMs;
    int frames;  // frames until fully wet at 48 kHz
  } rows[] = {{10, 480}, {1, 48}, {0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.onMs);
    CAudioEffectZPEffect effect(0);  // always on, gain 0 at first
    effect.setOnTransitionTime(r.onMs);
    addGain(effect, 0.0f);  // wet is silence: output = dry * (1 - g)
    std::vector<float> buffer = stereo(r.frames + 10);
    run(effect, buffer);
    for (int f = 0; f < r.frames + 10; ++f) {
      // The gain steps before it is applied: over 10 ms frame 0 already has 1/480 and frame 479
      // has 1. With 0 ms the first frame is fully wet.
      const double g = std::min(1.0, double(f + 1) / r.frames);
      ASSERT_NEAR(buffer[size_t(f) * 2], 1.0 - g, 1e-6) << "frame " << f;
      // One gain for every channel of a frame.
      ASSERT_NEAR(buffer[size_t(f) * 2 + 1], -0.5 * (1.0 - g), 1e-6) << "frame " << f;
    }
    // The last fade frame has to be exactly 0, so the gain must end on 1 and not just near it.
    EXPECT_EQ(buffer[size_t(r.frames - 1) * 2], 0.0f);
  }
}

TEST_F(EffectChain, SwitchingOffFadesThenClearsAndLeavesTheRestDry) {
  CAudioEffectZPEffect effect(0);
  effect.setAllwayEnabled(false);
  effect.setOnTransitionTime(0);
  effect.setOffTransitionTime(5);  // 240 frames
  RecordingFilter* f = addGain(effect, 0.0f);
  effect.setActive(true, 0);
  std::vector<float> buffer = stereo(16);
  run(effect, buffer);
  EXPECT_EQ(buffer[0], 0.0f);

  // A knob on its way keeps the chain running per frame while it fades out.
  effect.setParam(0, 1000.0f);
  effect.setActive(false, 0);
  buffer = stereo(400);
  run(effect, buffer);
  // The wet part is silent, so the output is the dry share alone: 1/240 in frame 0, 0.5 in frame
  // 119 and 1 in frame 239.
  for (int fr = 0; fr < 240; ++fr)
    ASSERT_NEAR(buffer[size_t(fr) * 2], double(fr + 1) / 240.0, 1e-6) << fr;
  const std::vector<float> dry = stereo(400);
  // 480 floats are the 240 faded frames; the 160 frames after them in the same block must be the
  // input bit for bit.
  EXPECT_EQ(std::memcmp(buffer.data() + 480, dry.data() + 480, (400 - 240) * 2 * sizeof(float)), 0);
  EXPECT_EQ(f->kit()->clears.load(), 1);
  const int calls = f->kit()->calls.load();
  buffer = stereo(64);
  run(effect, buffer);
  EXPECT_EQ(buffer, stereo(64));
  EXPECT_EQ(f->kit()->calls.load(), calls);
}

TEST_F(EffectChain, SmoothingStepsOncePerPieceOf32FramesAndSnapsTheLastStep) {
  CAudioEffectZPEffect effect(0);
  effect.setOnTransitionTime(0);
  effect.setSmoothFactor(0.97f);
  RecordingFilter* f = addGain(effect, 1.0f);
  f->setMapping(1, 3);  // aux follows knob 1 (whole numbers)
  effect.setParam(0, 1000.0f);
  std::vector<float> buffer = stereo(600);
  run(effect, buffer);
  auto* kit = f->kit();
  // A step of 0.97 per frame, taken after each piece of 32 frames: 16
  // pieces take the knob from 500 to 996.64, the 17th snaps it to 1000 and
  // the rest runs in one call.
  ASSERT_EQ(kit->calls.load(), 18);
  for (int i = 0; i < 17; ++i) ASSERT_EQ(kit->framesLog[size_t(i)], 32) << i;
  EXPECT_EQ(kit->framesLog[17], 600 - 17 * 32);
  // Each call logs the value it ran with, before the step that follows it: 500 in call 0, then 500
  // + 32 * 0.97 = 531.04 in call 1, cut to 531 by the whole-number mapping. Call 16 has 996.64,
  // cut to 996.
  EXPECT_FLOAT_EQ(kit->auxLog[1], 531.0f);
  EXPECT_FLOAT_EQ(kit->auxLog[16], 996.0f);
  EXPECT_FLOAT_EQ(kit->auxLog[17], 1000.0f);

  // Blocks of one frame take one step each, as before.
  effect.setParam(0, 0.0f);
  // Two blocks are needed because the step comes after the processing: call 18 still runs at 1000,
  // and call 19 sees 999.03, cut to 999.
  for (int i = 0; i < 2; ++i) {
    std::vector<float> one = stereo(1);
    run(effect, one);
  }
  EXPECT_EQ(kit->framesLog[19], 1);
  EXPECT_FLOAT_EQ(kit->auxLog[19], 999.0f);
}

TEST_F(EffectChain, KnobCloserThanOneStepTakesItsTargetAtOnce) {
  CAudioEffectZPEffect effect(0);
  effect.setOnTransitionTime(0);
  effect.setSmoothFactor(0.97f);
  RecordingFilter* f = addGain(effect, 1.0f);
  f->setMapping(1, 3);
  effect.setParam(0, 499.5f);  // 0.5 away, less than the step
  std::vector<float> buffer = stereo(32);
  run(effect, buffer);
  EXPECT_EQ(f->kit()->calls.load(), 1);  // the whole block in one call
  // The knob starts at 500; 499 here is the target 499.5 cut to a whole number, so it arrived
  // within this block.
  EXPECT_FLOAT_EQ(f->getParam(2), 499.0f);
}

TEST_F(EffectChain, WithoutSmoothingKnobsJumpOncePerBlock) {
  CAudioEffectZPEffect effect(0);
  effect.setOnTransitionTime(0);
  effect.setSmoothingEnabled(false);
  RecordingFilter* f = addGain(effect, 1.0f);
  f->setMapping(1, 3);
  effect.setParam(0, 0.0f);
  std::vector<float> buffer = stereo(100);
  run(effect, buffer);
  EXPECT_EQ(f->kit()->calls.load(), 1);
  EXPECT_FLOAT_EQ(f->kit()->auxLog[0], 0.0f);
}

TEST_F(EffectChain, LongBlocksRunInPiecesAndTrailingBytesStay) {
  CAudioEffectZPEffect effect(0);
  effect.setOnTransitionTime(0);
  RecordingFilter* f = addGain(effect, 2.0f);
  std::vector<float> buffer = stereo(12000);  // more than 0.1 s at 48 kHz
  buffer.push_back(7.0f);                     // half a frame
  run(effect, buffer);
  // A tenth of a second is 4800 frames, so 12000 need at least three pieces, such as 4800, 4800
  // and 2400.
  EXPECT_GE(f->kit()->calls.load(), 3);
  for (int fr = 0; fr < 12000; ++fr) {
    ASSERT_EQ(buffer[size_t(fr) * 2], 2.0f) << fr;
    ASSERT_EQ(buffer[size_t(fr) * 2 + 1], -1.0f) << fr;
  }
  // The odd float is no whole stereo frame, so it has to come back without the gain of 2.
  EXPECT_EQ(buffer.back(), 7.0f);
}

TEST_F(EffectChain, AKitSwapReappliesEveryKnob) {
  CAudioEffectZPEffect effect(0);
  effect.setOnTransitionTime(0);
  effect.setSmoothingEnabled(false);
  RecordingFilter* f = addGain(effect, 1.0f);
  f->setMapping(1, 3);
  effect.setParam(0, 800.0f);
  std::vector<float> buffer = stereo(8);
  run(effect, buffer);
  // A value set behind the knob's back is replaced at the block after a swap.
  f->setParam(2, 5.0f);
  // The knob does not move between the two runs, so the 800 found afterwards comes from applying
  // it again after the swap.
  ASSERT_TRUE(f->updateSampleRate(44100));
  run(effect, buffer);
  EXPECT_FLOAT_EQ(f->getParam(2), 800.0f);
}

TEST_F(EffectChain, KnobAccessorsAndBadInput) {
  CAudioEffectZPEffect effect(0);
  EXPECT_EQ(effect.getParamCount(), 6);
  EXPECT_EQ(effect.getParamName(3), "Param 3");
  // Indexes run from 0 to 5. Outside them the minimum and maximum read 100000 and the default
  // reads 0.
  EXPECT_FLOAT_EQ(effect.getParamMin(6), 100000.0f);
  EXPECT_FLOAT_EQ(effect.getParamMax(-1), 100000.0f);
  EXPECT_FLOAT_EQ(effect.getParamDefault(6), 0.0f);
  // The first argument picks the value to set: 0 the minimum, 1 the maximum, 2 the default.
  effect.setParamRange(2, 5, 42.0f);
  EXPECT_FLOAT_EQ(effect.getParamDefault(5), 42.0f);
  effect.setParamRange(2, 6, 43.0f);
  effect.setParamRange(0, 1, NAN);
  EXPECT_FLOAT_EQ(effect.getParamMin(1), 0.0f);
  effect.setParamRange(1, 1, 10.0f);
  effect.resetParams();
  EXPECT_FLOAT_EQ(effect.getParamMax(1), 1000.0f);
  EXPECT_FLOAT_EQ(effect.getParamDefault(5), 0.0f);
  EXPECT_FLOAT_EQ(effect.getParam(2), 500.0f);
  effect.setParam(2, 700.0f);
  // Infinity, NaN and an index past the last knob are ignored, which leaves the 700.
  effect.setParam(2, INFINITY);
  effect.setParam(2, NAN);
  effect.setParam(7, 1.0f);
  EXPECT_FLOAT_EQ(effect.getParam(2), 700.0f);
  EXPECT_TRUE(effect.setActive(true, 99));
  EXPECT_TRUE(effect.isActive());
  EXPECT_FALSE(effect.hasEditor());
}

TEST_F(EffectChain, StructuralChangesCheckTheirIndexes) {
  CAudioEffectZPEffect effect(0);
  RecordingFilter* a = addGain(effect, 1.0f);
  RecordingFilter* b = addGain(effect, 1.0f);
  EXPECT_FALSE(effect.addFilter(a));
  EXPECT_FALSE(effect.addFilter(nullptr));
  EXPECT_EQ(effect.filters().size(), 2);
  EXPECT_EQ(a->next(), b);
  for (int bad : {-1, 2, 100}) EXPECT_FALSE(effect.removeFilter(bad)) << bad;
  EXPECT_FALSE(effect.swapFilters(0, 2));
  EXPECT_FALSE(effect.swapFilters(-1, 0));
  // The swap has to relink next() as well as reorder the list: b now leads to a, and a ends the
  // chain with null.
  EXPECT_TRUE(effect.swapFilters(0, 1));
  EXPECT_EQ(effect.filters(), (QList<ZPFilterBase*>{b, a}));
  EXPECT_EQ(b->next(), a);
  EXPECT_EQ(a->next(), nullptr);
  EXPECT_TRUE(effect.removeFilter(0));
  EXPECT_EQ(effect.filters(), QList<ZPFilterBase*>{a});
}

TEST_F(EffectChain, MirrorsFollowTheirMaster) {
  CAudioEffectZPEffect master(0);
  master.setName("Echoes");
  master.setParamRange(1, 2, 800.0f);
  RecordingFilter* first = addGain(master, 1.0f);
  first->setParam(2, 11.0f);
  // The mirror gets its own copy of the filter with its values and a priority of its own, here 3,
  // while the instance id is shared.
  CAudioEffectZPEffect mirror(master, 3);
  EXPECT_TRUE(mirror.isMirror());
  EXPECT_EQ(mirror.instanceId(), master.instanceId());
  EXPECT_EQ(mirror.getName(), "Echoes");
  EXPECT_EQ(mirror.priority(), 3);
  EXPECT_FLOAT_EQ(mirror.getParamMax(2), 800.0f);
  ASSERT_EQ(mirror.filters().size(), 1);
  EXPECT_NE(mirror.filters()[0], first);
  EXPECT_FLOAT_EQ(mirror.filters()[0]->getParam(2), 11.0f);

  // Parameter 2 serves as a tag: 11, 22 and 33 tell the filters apart in both effects, although
  // the mirror holds different objects.
  auto aux = [](const CAudioEffectZPEffect& e) {
    QList<float> values;
    for (ZPFilterBase* f : e.filters()) values << f->getParam(2);
    return values;
  };
  auto* second = new RecordingFilter();
  second->setParam(2, 22.0f);
  ASSERT_TRUE(master.addFilter(second));
  auto* third = new RecordingFilter();
  third->setParam(2, 33.0f);
  ASSERT_TRUE(master.addFilter(third));
  EXPECT_EQ(aux(mirror), (QList<float>{11, 22, 33}));
  EXPECT_FALSE(master.addFilter(second));  // a duplicate changes neither
  EXPECT_EQ(aux(mirror), (QList<float>{11, 22, 33}));
  // Swapping the ends turns 11, 22, 33 into 33, 22, 11, and removing index 1 then drops the 22.
  // The refused removal after that must not reach the mirror either.
  ASSERT_TRUE(master.swapFilters(0, 2));
  EXPECT_EQ(aux(mirror), (QList<float>{33, 22, 11}));
  ASSERT_TRUE(master.removeFilter(1));
  EXPECT_EQ(aux(mirror), (QList<float>{33, 11}));
  EXPECT_FALSE(master.removeFilter(5));
  EXPECT_EQ(aux(mirror), (QList<float>{33, 11}));
  EXPECT_EQ(aux(master), aux(mirror));

  // These setters are called on the master after the mirror was made, so the values read from the
  // mirror below were passed on.
  master.setAllwayEnabled(false);
  master.setHidden(true);
  master.setOnTransitionTime(25);
  master.setOffTransitionTime(35);
  master.setSmoothingEnabled(false);
  master.setSmoothFactor(0.5f);
  master.setPriority(9);
  EXPECT_FALSE(mirror.isAllwayEnabled());
  EXPECT_TRUE(mirror.isHidden());
  EXPECT_EQ(mirror.getOnTransitionTime(), 25);
  EXPECT_EQ(mirror.getOffTransitionTime(), 35);
  // A negative time is refused: neither stored, nor passed on, nor saved.
  master.setOnTransitionTime(-5);
  master.setOffTransitionTime(-30000);
  EXPECT_EQ(master.getOnTransitionTime(), 25);
  EXPECT_EQ(master.getOffTransitionTime(), 35);
  EXPECT_EQ(mirror.getOnTransitionTime(), 25);
  EXPECT_EQ(mirror.getOffTransitionTime(), 35);
  EXPECT_FALSE(mirror.isSmoothingEnabled());
  EXPECT_DOUBLE_EQ(mirror.getSmoothFactor(), 0.5);
  EXPECT_EQ(mirror.priority(), 9);

  // A mirror's own changes go nowhere.
  QSignalSpy spy(&mirror, &CAudioEffectZPEffect::notifySetHidden);
  mirror.setHidden(false);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(master.isHidden());
}

TEST_F(EffectChain, TheTempoSourceReachesEveryFilterButNotClones) {
  std::atomic<double> bpm{128.0};
  CAudioEffectZPEffect master(0);
  RecordingFilter* f = addGain(master, 1.0f);
  master.setBpmSource(&bpm);
  EXPECT_EQ(f->bpmSource(), &bpm);
  CAudioEffectZPEffect mirror(master, 0);
  // A copied filter starts without a tempo source, even though the one it was copied from has one;
  // the mirror has to be given its own.
  EXPECT_EQ(mirror.filters()[0]->bpmSource(), nullptr);
  std::atomic<double> deckBpm{100.0};
  mirror.setBpmSource(&deckBpm);
  addGain(master, 1.0f);
  // The filter was added to the master, yet its copy gets the mirror's source and not the master's
  // bpm.
  EXPECT_EQ(mirror.filters()[1]->bpmSource(), &deckBpm);
}

}  // namespace
