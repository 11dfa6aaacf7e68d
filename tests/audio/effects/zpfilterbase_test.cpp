/*
 * Checks the filter base class through RecordingFilter, whose gain kit makes results readable from
 * sample values and counters. Filters are linked with setNext, and calls on the first one walk the
 * chain. Values set on a filter reach its kit with the next block, so tests process a block before
 * reading what the kit did. The switch that makes kit creation fail stays on until it is set back
 * to kKitOk, which must happen before a working kit is needed. The last two tests use the kit
 * without a filter.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <cmath>
#include <vector>

#include "audio/effects/zpfilterbase.h"
#include "tests/audio/effects/kitsanity.h"
#include "tests/audio/effects/recordingfilter.h"

using dj::audio::ZPFilterBase;
using dj::test::GainTestKit;
using dj::test::RecordingFilter;

namespace {

// Two planar stereo channels of `frames` frames, each sample 1.
struct Block {
  explicit Block(int frames) : left(size_t(frames), 1.0f), right(size_t(frames), 1.0f) {}
  std::vector<float> left, right;
  // Points into the two vectors, so it must be declared after them. A copied Block would still
  // point at the samples of the one it was copied from.
  float* planes[2] = {left.data(), right.data()};
};

// Lets the kit take its parameters (they are read at the next block).
void settle(ZPFilterBase& filter) {
  Block block(1);
  filter.processStage(block.planes, block.planes, 1);
}

}  // namespace

// The mapping is two straight lines that meet at the centre at knob 500: knob 750 is halfway from
// 8 to 16, so 12, and knob 250 is halfway from 6000 to 1000, so 3500. The rounded rows fit adding
// 0.5 and cutting the fraction, which is not symmetric about zero: 2.5 becomes 3, but -2.7 becomes
// -2.2 and then -2.
TEST(ZPFilterBase, MapKnobTable) {
  struct Row {
    int knob;
    float min, centre, max;
    bool round;
    float expected;
  } rows[] = {
      {0, 1, 8, 16, false, 1},
      {500, 1, 8, 16, false, 8},
      {750, 1, 8, 16, false, 12},
      {1000, 1, 8, 16, false, 16},
      {250, 6000, 1000, 60, false, 3500},  // an inverted range falls
                                           // as the knob rises
      {0, 2.5f, 0, 0, true, 3},
      {0, -2.7f, 0, 0, true, -2},
      {500, 0, 0.4f, 1, true, 0},
  };
  for (const Row& r : rows)
    EXPECT_FLOAT_EQ(ZPFilterBase::mapKnob(r.knob, r.min, r.centre, r.max, r.round), r.expected)
        << "knob " << r.knob << " min " << r.min;
}

TEST(ZPFilterBase, MappingTextAndKnobNumbers) {
  EXPECT_EQ(ZPFilterBase::parseMappings("1,,x,3"), (QList<int>{1, 3}));
  // Knobs run from 1 to 7; other entries are dropped and the rest keep the order of the text.
  EXPECT_EQ(ZPFilterBase::parseMappings("0,8,-1,7,2"), (QList<int>{7, 2}));
  EXPECT_EQ(ZPFilterBase::parseMappings(""), QList<int>{});
  EXPECT_EQ(ZPFilterBase::joinMappings({1, 3}), "1,3");
  EXPECT_EQ(ZPFilterBase::joinMappings({}), "");

  RecordingFilter f;
  // setMapping takes the knob and then the parameter, both numbered from 1, while getMappings
  // takes a parameter index from 0.
  f.setMapping(2, 1);
  EXPECT_EQ(f.getMappings(0), QList<int>{2});
  f.setMapping(3, 1);  // a parameter has one knob after setMapping
  EXPECT_EQ(f.getMappings(0), QList<int>{3});
  f.setMapping(8, 1);   // no knob 8: ignored
  f.setMapping(-1, 1);  // ignored
  f.setMapping(3, 0);   // no parameter 0: ignored
  EXPECT_EQ(f.getMappings(0), QList<int>{3});
  // Knob 0 is not ignored like the other numbers outside 1 to 7: it removes the parameter's
  // mapping.
  f.setMapping(0, 1);
  EXPECT_TRUE(f.getMappings(0).isEmpty());
  f.setMapping(7, 3);
  EXPECT_EQ(f.getMappings(2), QList<int>{7});
}

TEST(ZPFilterBase, ApplyKnobWalksTheChainAndTruncates) {
  RecordingFilter a, b;
  a.setNext(&b);
  a.setMapping(1, 3);
  b.setMapping(1, 3);
  b.setMapping(2, 1);
  // The knob index counts from 0 here, so index 0 is the knob mapped as 1. The result is the
  // number of parameters driven along the chain. 999.9 is cut to 999, which the range 0..1000 with
  // centre 500 maps to 999.
  EXPECT_EQ(a.applyKnob(0, 999.9f), 2);  // knob 1 drives one parameter in each
  EXPECT_FLOAT_EQ(a.getParam(2), 999.0f);
  EXPECT_FLOAT_EQ(b.getParam(2), 999.0f);
  EXPECT_EQ(a.applyKnob(1, 1000.0f), 1);
  EXPECT_FLOAT_EQ(b.getParam(0), 2.0f);
  EXPECT_EQ(a.applyKnob(5, 1000.0f), 0);
}

TEST(ZPFilterBase, ApplyMappingPlaceInRange) {
  RecordingFilter f;
  f.setRecordRange(2, 0.0f, 1000.0f);
  // The result is where the new value lies in the range, on a scale up to 1000, and 0 also stands
  // for no change.
  EXPECT_EQ(f.applyMapping(2, 250), 250);
  EXPECT_EQ(f.applyMapping(2, 250), 0);  // unchanged
  // A range of one point has no place in it: 0, never NaN cast to int.
  f.setRecordRange(2, 5.0f, 5.0f);
  // With minimum, centre and maximum all 5, knob 700 can only map to 5.
  f.setRecordCentre(2, 5.0f);
  EXPECT_EQ(f.applyMapping(2, 700), 0);
  EXPECT_FLOAT_EQ(f.getParam(2), 5.0f);
  EXPECT_EQ(f.applyMapping(9, 700), 0);
}

TEST(ZPFilterBase, NonFiniteValuesAreIgnored) {
  RecordingFilter f;
  ASSERT_EQ(f.setParam(2, 40.0f), 0);
  EXPECT_EQ(f.setParam(2, NAN), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(f.setParam(2, INFINITY), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(f.setParam(2, 5000.0f), dj::dsp::kKitOutOfRange);  // outside the kit's range
  EXPECT_FLOAT_EQ(f.getParam(2), 40.0f);
  f.setRecordRange(2, NAN, 10.0f);
  // One bad bound refuses the whole pair, so the maximum stays 1000 although 10 is a finite
  // number.
  EXPECT_FLOAT_EQ(f.record(2).max, 1000.0f);
}

TEST(ZPFilterBase, FactoryNamesAreCaseSensitive) {
  for (const char* name : {"bitcrush", "paramEQ", "agc", "Unknown", ""})
    EXPECT_EQ(ZPFilterBase::createFilterByName(name, 48000.0f, 2), nullptr) << name;
  EXPECT_EQ(ZPFilterBase::createFilter(-1, 48000.0f, 2), nullptr);
  EXPECT_EQ(ZPFilterBase::createFilter(9, 48000.0f, 2), nullptr);
  EXPECT_EQ(ZPFilterBase::cloneFilter(nullptr), nullptr);
  EXPECT_EQ(ZPFilterBase::nameOfType(8), "AGC");
  EXPECT_EQ(ZPFilterBase::nameOfType(4), "ParamEQ");
}

TEST(ZPFilterBase, NonZeroStatusStopsTheLaterFilters) {
  RecordingFilter a, b, c;
  a.setNext(&b);
  b.setNext(&c);
  a.setParam(0, 2.0f);
  b.setParam(1, 7.0f);  // b's kit reports 7
  c.setParam(0, 3.0f);
  Block block(4);
  EXPECT_EQ(a.process(block.planes, block.planes, 4), 7);
  EXPECT_EQ(b.status(), 7);
  // The third filter's kit was never called, so its gain of 3 cannot have touched the block.
  EXPECT_EQ(c.kit()->calls.load(), 0);
  EXPECT_FLOAT_EQ(block.left[3], 2.0f);  // a's work still reaches the output
  EXPECT_FLOAT_EQ(block.right[0], 2.0f);
  // The status is sticky until the next kit call.
  EXPECT_EQ(b.status(), 7);
  b.setParam(1, 0.0f);
  EXPECT_EQ(a.process(block.planes, block.planes, 4), 0);
  // The block is reused and still holds 2 from the first run: 2 times 2, 1 and 3 gives 12.
  EXPECT_FLOAT_EQ(block.left[0], 12.0f);
}

TEST(ZPFilterBase, ClearStateReachesEveryFilter) {
  RecordingFilter a, b;
  a.setNext(&b);
  a.clearState();
  // Both kits get a block before the counters are read, because a clear may wait for one.
  settle(a);
  settle(b);
  EXPECT_EQ(a.kit()->clears.load(), 1);
  EXPECT_EQ(b.kit()->clears.load(), 1);
}

TEST(ZPFilterBase, CloneCopiesBypassValuesRangesAndMappings) {
  RecordingFilter source;
  source.setRecordRange(0, 0.5f, 1.5f);
  source.setParam(0, 1.25f);
  source.setParam(2, 300.0f);
  source.setMapping(4, 1);
  source.setMapping(2, 3);
  source.setBypassed(true);
  std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::cloneFilter(&source));
  ASSERT_TRUE(copy);
  // The cast relies on RecordingFilter::clone making a RecordingFilter.
  auto& clone = static_cast<RecordingFilter&>(*copy);
  EXPECT_TRUE(clone.isClone());
  EXPECT_TRUE(clone.isBypassed());
  EXPECT_FLOAT_EQ(clone.getParam(0), 1.25f);
  EXPECT_FLOAT_EQ(clone.getParam(2), 300.0f);
  EXPECT_FLOAT_EQ(clone.record(0).min, 0.5f);
  EXPECT_FLOAT_EQ(clone.record(0).max, 1.5f);
  // The saved value becomes the clone's centre.
  EXPECT_FLOAT_EQ(clone.record(2).centre, 300.0f);
  EXPECT_EQ(clone.getMappings(0), QList<int>{4});
  EXPECT_EQ(clone.getMappings(2), QList<int>{2});
  EXPECT_EQ(clone.bpmSource(), nullptr);
}

TEST(ZPFilterBase, ParameterXmlRoundTrip) {
  RecordingFilter source;
  source.setRecordRange(2, 1000.0f, 0.0f);  // inverted
  source.setParam(2, 123.456789f);
  source.setMapping(1, 3);
  QDomDocument document;
  QDomElement element = document.createElement("filter");
  source.saveToXml(element);
  EXPECT_EQ(element.attribute("enabled"), "1");
  // Element names number the parameters from 1, so param3 holds the parameter at index 2.
  const QDomElement param3 = element.firstChildElement("param3");
  EXPECT_EQ(param3.attribute("value"), "123.457");  // six significant digits
  EXPECT_EQ(param3.attribute("min"), "1000");
  EXPECT_EQ(param3.attribute("mappings"), "1");

  // Missing and unreadable attributes take the table's values, one at a time.
  QDomDocument in;
  ASSERT_TRUE(in.setContent(
      QByteArray("<filter enabled='0'><param1 value='nan' min='0.25' max='inf'/>"
                 "<param3 value='12' min='x' max='900' mappings='2,,9,1'/></filter>")));
  QDomElement loaded = in.documentElement();
  RecordingFilter target;
  target.loadFromXml(loaded);
  EXPECT_TRUE(target.isBypassed());
  // The fallback is the minimum from the table, 0, and not the 0.25 loaded for the same parameter.
  // The centre keeps its table value too, whereas a readable value, such as 12 below, also becomes
  // the centre.
  EXPECT_FLOAT_EQ(target.getParam(0), 0.0f);  // no value: the table minimum
  EXPECT_FLOAT_EQ(target.record(0).centre, 1.0f);
  EXPECT_FLOAT_EQ(target.record(0).min, 0.25f);
  EXPECT_FLOAT_EQ(target.record(0).max, 2.0f);
  EXPECT_FLOAT_EQ(target.getParam(2), 12.0f);
  EXPECT_FLOAT_EQ(target.record(2).centre, 12.0f);
  EXPECT_FLOAT_EQ(target.record(2).min, 0.0f);
  EXPECT_FLOAT_EQ(target.record(2).max, 900.0f);
  // The empty entry and knob 9 are dropped, and the knobs come back in ascending order, not in the
  // order of the text.
  EXPECT_EQ(target.getMappings(2), (QList<int>{1, 2}));
}

TEST(ZPFilterBase, UpdateSampleRateKeepsSettingsOrTheOldKit) {
  RecordingFilter f(44100.0f, 2);
  f.setParam(0, 1.5f);
  f.setBypassed(true);
  // The counter is shared by all gain kits, so only its change from this starting value means
  // anything.
  const int made = GainTestKit::made.load();
  EXPECT_TRUE(f.updateSampleRate(44100));
  EXPECT_EQ(GainTestKit::made.load(), made);  // same rate: same kit
  EXPECT_FALSE(f.takeKnobRefresh());

  EXPECT_TRUE(f.updateSampleRate(48000));
  EXPECT_EQ(GainTestKit::made.load(), made + 1);
  EXPECT_FLOAT_EQ(f.sampleRate(), 48000.0f);
  EXPECT_FLOAT_EQ(f.kit()->sampleRate(), 48000.0f);
  EXPECT_FLOAT_EQ(f.getParam(0), 1.5f);
  EXPECT_TRUE(f.isBypassed());
  EXPECT_TRUE(f.takeKnobRefresh());  // the owner re-applies its knobs once
  EXPECT_FALSE(f.takeKnobRefresh());

  // A kit that cannot be made leaves the old one working at the old rate.
  GainTestKit* before = f.kit();
  dj::dsp::EffectKitFactory::failCreations(dj::dsp::kKitNoMemory);
  EXPECT_FALSE(f.updateSampleRate(96000));
  // Neither failed update may leave a trace: kit, rate, channel count and status are all compared
  // with their earlier values.
  EXPECT_FALSE(f.updateChannelCount(4));
  dj::dsp::EffectKitFactory::failCreations(dj::dsp::kKitOk);
  EXPECT_EQ(f.kit(), before);
  EXPECT_FLOAT_EQ(f.sampleRate(), 48000.0f);
  EXPECT_EQ(f.channelCount(), 2);
  EXPECT_EQ(f.status(), 0);

  EXPECT_TRUE(f.updateChannelCount(4));
  EXPECT_EQ(f.kit()->channels(), 4);
}

TEST(ZPFilterBase, FailedCreationStopsTheChain) {
  dj::dsp::EffectKitFactory::failCreations(dj::dsp::kKitNoMemory);
  RecordingFilter broken;
  // The kit is made in the filter's constructor, so switching back here leaves only the first
  // filter without one.
  dj::dsp::EffectKitFactory::failCreations(dj::dsp::kKitOk);
  RecordingFilter after;
  broken.setNext(&after);
  EXPECT_EQ(broken.status(), dj::dsp::kKitNoMemory);
  EXPECT_FALSE(broken.isBypassed());
  // With no kit to ask, the gain reads 0 instead of its usual 1.
  EXPECT_FLOAT_EQ(broken.getParam(0), 0.0f);
  Block block(2);
  EXPECT_EQ(broken.process(block.planes, block.planes, 2), dj::dsp::kKitNoMemory);
  EXPECT_EQ(after.kit()->calls.load(), 0);
}

TEST(EffectKit, RangesBypassAndCreation) {
  // Starts at a value other than success, so the 0 below shows that make wrote the result.
  int result = -1;
  auto kit = GainTestKit::make(48000.0f, 2, &result);
  ASSERT_TRUE(kit);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kit->setParam(0, 101.0f), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(kit->setParam(3, 1.0f), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(kit->setParam(-1, 1.0f), dj::dsp::kKitOutOfRange);
  EXPECT_FLOAT_EQ(kit->getParam(0), 1.0f);
  EXPECT_FLOAT_EQ(kit->getParam(7), 0.0f);
  // Channel counts 0 and 33 lie just outside the accepted range, whose upper end, 32, is tried
  // last. The rate must be a number other than zero.
  for (auto [rate, channels] : {std::pair{48000.0f, 0}, {48000.0f, 33}, {0.0f, 2}, {NAN, 2}}) {
    EXPECT_FALSE(GainTestKit::make(rate, channels, &result));
    EXPECT_EQ(result, dj::dsp::kKitOutOfRange);
  }
  EXPECT_TRUE(GainTestKit::make(48000.0f, 32, &result));
}

TEST(EffectKit, GainKitPassesTheSanityChecks) {
  // The check receives a maker, so it can build kits for rates and channel counts of its own
  // choice. They must be ones that make accepts, because the new kit is used at once. A gain of
  // 0.5 makes the output differ from a non-silent input, which the starting gain of 1 would not.
  dj::test::expectKitSanity([](float rate, int channels) {
    int result = 0;
    auto kit = GainTestKit::make(rate, channels, &result);
    kit->setParam(GainTestKit::Gain, 0.5f);
    return kit;
  });
}
