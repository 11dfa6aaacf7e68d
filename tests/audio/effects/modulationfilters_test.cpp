// The oscillator filters (Resonance, Phaser, ChorusFlanger) over their
// kits: the tempo step with a test BPM source, the knobs' tempo rows, the
// XML and clone rules, the slots, and fx.xml's presets that use them.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterchorusflanger.h"
#include "audio/effects/zpfilterphaser.h"
#include "audio/effects/zpfilterresonancelp.h"
#include "tests/support/testenv.h"

using dj::audio::CAudioEffectZPEffect;
using dj::audio::EffectConfig;
using dj::audio::ZPFilterBase;
using dj::audio::ZPFilterChorusFlanger;
using dj::audio::ZPFilterPhaser;
using dj::audio::ZPFilterResonanceLp;
using dj::audio::ZPKitFilter;

namespace {

constexpr float kRate = 48000.0f;

// Stereo planar blocks of a 1 kHz sine at -6 dBFS.
struct Stereo {
  explicit Stereo(int frames) : left(size_t(frames)), right(size_t(frames)) {}
  void fillSine(long start) {
    for (size_t i = 0; i < left.size(); ++i)
      left[i] = right[i] =
          float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(start + long(i)) / kRate));
  }
  std::vector<float> left, right;
  // Declared after the vectors because members initialise in order and these pointers need the
  // vectors already sized. A copied Stereo would still point into the original's vectors, so pass
  // it by reference.
  float* planes[2] = {left.data(), right.data()};
};

// Sends one block through in place and expects the result 0. Tests call it mainly to let the
// filter take its tempo step; the sine restarts at frame 0 on each call, so the audio is not
// continuous across calls.
void runBlock(ZPFilterBase& filter, int frames = 512) {
  Stereo block(frames);
  block.fillSine(0);
  EXPECT_EQ(filter.processStage(block.planes, block.planes, frames), 0);
}

// The `index`th filter element of fx.xml's effect `name`.
QDomElement fxFilter(QDomDocument& document, const QString& name, int index = 0) {
  QFile file(":/config/fx.xml");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(document.setContent(&file));
  for (QDomElement e = document.documentElement().firstChildElement("effect"); !e.isNull();
       e = e.nextSiblingElement("effect")) {
    if (e.attribute("name") != name) continue;
    QDomElement f = e.firstChildElement("filter");
    for (int i = 0; i < index; ++i) f = f.nextSiblingElement("filter");
    return f;
  }
  return {};
}

QDomElement parse(QDomDocument& document, const QByteArray& xml) {
  EXPECT_TRUE(document.setContent(xml));
  return document.documentElement();
}

// Takes the element by value so that a temporary, such as the result of parse(), becomes a named
// object that loadFromXml can be given.
void load(ZPFilterBase& filter, QDomElement element) { filter.loadFromXml(element); }

QDomElement saved(QDomDocument& document, ZPFilterBase& filter) {
  QDomElement e = document.createElement("filter");
  filter.saveToXml(e);
  return e;
}

// The lag (in frames) in [from, to] where the correlation of b, shifted by
// the lag, with a is largest, refined by a parabola through the peak.
double bestLag(const std::vector<double>& a, const std::vector<double>& b, int from, int to) {
  // The mean is removed first: an RMS envelope is never negative, and its constant part would
  // otherwise swamp the differences between lags.
  auto centred = [](std::vector<double> v) {
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= double(v.size());
    for (double& x : v) x -= mean;
    return v;
  };
  const std::vector<double> ca = centred(a), cb = centred(b);
  std::vector<double> c(size_t(to + 2), 0.0);
  // One lag more is computed on each side so the parabola has both neighbours. from must be at
  // least 1, or best - 1 could index before the array, and to + 1 must stay below the length of
  // the series.
  for (int lag = std::max(0, from - 1); lag <= to + 1; ++lag) {
    double sum = 0.0;
    const size_t n = ca.size() - size_t(lag);
    for (size_t i = 0; i < n; ++i) sum += ca[i] * cb[i + size_t(lag)];
    c[size_t(lag)] = sum / double(n);
  }
  int best = from;
  for (int lag = from; lag <= to; ++lag)
    if (c[size_t(lag)] > c[size_t(best)]) best = lag;
  const double l = c[size_t(best - 1)], m = c[size_t(best)], r = c[size_t(best + 1)];
  const double denominator = l - 2.0 * m + r;
  // The second term is the vertex offset in frames: neighbours 1 and 2 around a peak of 3 give 0.5
  // * (1 - 2) / (1 - 6 + 2), about 0.17 towards the larger neighbour. Flat values make the
  // denominator 0 and keep the whole lag.
  return best + (denominator != 0.0 ? 0.5 * (l - r) / denominator : 0.0);
}

class ModulationFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
    dj::test::clearAnsweredBoxes();
  }
  // Filters are given this address, so a newly stored tempo is seen at the next block without
  // another call. As a fixture member it outlives the filters made in a test body, and each test
  // starts at 120.
  std::atomic<double> m_bpm{120.0};
};

TEST_F(ModulationFilters, ThePhaserPresetFollowsTheTempo) {
  QDomDocument d;
  ZPFilterPhaser phaser(kRate, 2);
  load(phaser, fxFilter(d, "Phaser"));
  EXPECT_EQ(phaser.tempoRow(), 3);  // "2 bars"
  EXPECT_EQ(phaser.stageCount(), 10);
  EXPECT_EQ(phaser.lfoType(), 0);
  EXPECT_EQ(phaser.phaseCode(), 1);
  // Without a source: 90 BPM.
  runBlock(phaser);
  // A bar has four beats, so the rate is BPM / 240 divided by the row's bars: 90 / 240 / 2 =
  // 0.1875 Hz, and at 120 BPM 0.25 Hz.
  EXPECT_FLOAT_EQ(phaser.getParam(1), 0.1875f);
  phaser.setBpmSource(&m_bpm);
  runBlock(phaser);
  EXPECT_FLOAT_EQ(phaser.getParam(1), 0.25f);
  m_bpm = 90.0;
  runBlock(phaser);
  EXPECT_FLOAT_EQ(phaser.getParam(1), 0.1875f);
}

// At 120 BPM a 1 kHz sine's envelope repeats every two bars (4 s), and
// with phase code 1 channel 1's lags channel 0's by a quarter of that.
TEST_F(ModulationFilters, TheSweepRepeatsEveryTwoBarsAndChannelOneLags) {
  // The first pass uses the preset's cross-channel amount and checks depth and period; only the
  // second, with parameter 6 at 0, also checks the lag between the channels.
  for (bool cross : {true, false}) {
    SCOPED_TRACE(cross ? "preset" : "no cross-channel amount");
    QDomDocument d;
    ZPFilterPhaser phaser(kRate, 2);
    load(phaser, fxFilter(d, "Phaser"));
    phaser.setBpmSource(&m_bpm);
    ASSERT_EQ(phaser.setParam(0, 1.0f), 0);  // the sweep crosses 1 kHz
    if (!cross) {
      ASSERT_EQ(phaser.setParam(6, 0.0f), 0);
    }
    // 480 frames hold exactly ten periods of the 1 kHz sine, so the input's RMS is the same in
    // each block and the changes measured come from the filter.
    constexpr int kBlock = 480;  // 10 ms frames
    std::vector<double> left, right;
    Stereo block(kBlock);
    for (long start = 0; start < long(17 * kRate); start += kBlock) {
      block.fillSine(start);
      ASSERT_EQ(phaser.processStage(block.planes, block.planes, kBlock), 0);
      // The first second is run but not measured, so the start-up does not count. The other 16 s
      // give 1600 values, four sweeps of 400.
      if (start < long(kRate)) continue;
      double l = 0.0, r = 0.0;
      for (int i = 0; i < kBlock; ++i) {
        l += double(block.left[size_t(i)]) * block.left[size_t(i)];
        r += double(block.right[size_t(i)]) * block.right[size_t(i)];
      }
      left.push_back(std::sqrt(l / kBlock));
      right.push_back(std::sqrt(r / kBlock));
    }
    const auto [lo, hi] = std::minmax_element(left.begin(), left.end());
    EXPECT_GT(*hi / *lo, 3.0);
    // Dividing by 100 turns 10 ms steps into seconds. The search stays away from lag 0, where a
    // series matches itself best; the 4 s period is expected at 400.
    EXPECT_NEAR(bestLag(left, left, 300, 500) / 100.0, 4.0, 0.04);
    if (!cross) {
      // The range is just under one period, so direction counts: channel 1 lagging by a quarter
      // shows as 100 steps, leading by a quarter as 300.
      EXPECT_NEAR(bestLag(left, right, 1, 399) / 100.0, 1.0, 0.02);
    }
  }
}

TEST_F(ModulationFilters, ResonatorAndTheKnobRows) {
  QDomDocument d;
  ZPFilterResonanceLp resonance(kRate, 2);
  load(resonance, fxFilter(d, "Resonator"));
  resonance.setBpmSource(&m_bpm);
  EXPECT_EQ(resonance.lfoType(), 2);
  EXPECT_EQ(resonance.phaseCode(), 0);
  EXPECT_FLOAT_EQ(resonance.getParam(0), 17037.9f);
  EXPECT_FLOAT_EQ(resonance.record(0).centre, 17037.9f);
  EXPECT_FLOAT_EQ(resonance.record(0).min, 12836.3f);
  runBlock(resonance);
  EXPECT_FLOAT_EQ(resonance.getParam(1), 0.03125f);
  // Mappings number the knobs from 1 while applyKnobStage() counts from 0, so mapping 1 answers to
  // knob 0. Its travel of 0 to 1000 spreads over eleven rows, 500 landing on row 5.
  ASSERT_EQ(resonance.getMappings(1), QList<int>{1});
  for (auto [knob, row] : {std::pair{0, 0}, {500, 5}, {1000, 10}}) {
    EXPECT_EQ(resonance.applyKnobStage(0, float(knob)), 1);
    EXPECT_EQ(resonance.tempoRow(), row) << knob;
  }
  runBlock(resonance);
  EXPECT_FLOAT_EQ(resonance.getParam(1), 8.0f);  // "1/16" at 120 BPM

  // At 400 BPM "1/16" asks for 26.7 Hz, above the kit's 20 Hz: refused,
  // the block still runs, and the rate is tried again on later blocks.
  m_bpm = 400.0;
  runBlock(resonance);
  runBlock(resonance);
  EXPECT_FLOAT_EQ(resonance.getParam(1), 8.0f);
  EXPECT_EQ(resonance.status(), 0);
  m_bpm = 200.0;
  runBlock(resonance);
  // 200 / 240 * 16 is 13.33 Hz, inside the limit again, so the row chosen earlier takes effect
  // without being set again.
  EXPECT_NEAR(resonance.getParam(1), 200.0 / 240.0 / 0.0625, 1e-4);
}

TEST_F(ModulationFilters, ABadTempoGivesZeroHertz) {
  ZPFilterPhaser phaser(kRate, 2);
  phaser.setBpmSource(&m_bpm);
  // 120 sits between bad values so that the rate has to leave zero and return to it; with bad
  // values alone, a rate stuck at zero would pass.
  for (double bpm : std::initializer_list<double>{0.0, -120.0, INFINITY, NAN, 120.0, -INFINITY}) {
    m_bpm = bpm;
    Stereo block(512);
    block.fillSine(0);
    phaser.processStage(block.planes, block.planes, 512);
    for (float s : block.left) ASSERT_TRUE(std::isfinite(s)) << bpm;
    // NaN equals nothing, so it takes the zero branch too. The fresh filter is on row 0, which is
    // 16 bars: 120 / 240 / 16 = 0.03125 Hz.
    const float expected = bpm == 120.0 ? 120.0f / 240.0f / 16.0f : 0.0f;
    EXPECT_FLOAT_EQ(phaser.getParam(1), expected) << bpm;
  }
}

TEST_F(ModulationFilters, TempoRowsInXmlAndClones) {
  QDomDocument d;
  struct Row {
    const char* xml;
    int row;
  } rows[] = {
      {"<filter><param2 value='12.7'/></filter>", 10},
      {"<filter><param2 value='-1'/></filter>", 0},
      {"<filter><param2 value='3.9'/></filter>", 3},
      {"<filter><param2 min='1' max='4'/></filter>", 0},
      {"<filter><param2 value='abc'/></filter>", 0},
      {"<filter/>", 0},
  };
  // A value is cut to a whole row and held to 0..10: 12.7 gives 10, 3.9 gives 3 and -1 gives 0. A
  // missing or unreadable value gives 0, even though the knob had put the filter on row 10.
  for (const Row& r : rows) {
    ZPFilterChorusFlanger chorus(kRate, 2);
    chorus.applyKnobStage(0, 0);
    chorus.setMapping(1, 2);
    chorus.applyKnobStage(0, 1000);  // row 10 before the load
    load(chorus, parse(d, r.xml));
    EXPECT_EQ(chorus.tempoRow(), r.row) << r.xml;
  }

  // A saved tempo parameter is a row without limits; the limits read into
  // the record stay.
  ZPFilterChorusFlanger chorus(kRate, 2);
  // The limits do not bind the row: 7 is accepted although max is 4.
  load(chorus, parse(d, "<filter><param2 value='7' min='1' max='4' mappings='1'/></filter>"));
  EXPECT_FLOAT_EQ(chorus.record(1).min, 1.0f);
  EXPECT_FLOAT_EQ(chorus.record(1).max, 4.0f);
  QDomElement out = saved(d, chorus);
  const QDomElement p2 = out.firstChildElement("param2");
  EXPECT_EQ(p2.attribute("value"), "7");
  EXPECT_EQ(p2.attribute("mappings"), "1");
  EXPECT_FALSE(p2.hasAttribute("min"));
  EXPECT_FALSE(p2.hasAttribute("max"));
  EXPECT_TRUE(out.firstChildElement("param3").hasAttribute("min"));
  load(chorus, out);
  EXPECT_FLOAT_EQ(chorus.record(1).min, 1.0f);

  // A clone takes the row; with the tempo off, it reads the rate in Hz.
  std::unique_ptr<ZPFilterBase> synced(chorus.clone());
  auto* syncedCopy = static_cast<ZPKitFilter*>(synced.get());
  EXPECT_EQ(syncedCopy->tempoRow(), 7);
  EXPECT_TRUE(syncedCopy->tempoSynced());
  // With the tempo off, parameter 1 is a plain rate in hertz and is saved as one (3.5). Row 7 is
  // kept beside it for when the tempo is switched on again.
  chorus.receiveUseBPM(false);
  ASSERT_EQ(chorus.setParam(1, 3.5f), 0);
  std::unique_ptr<ZPFilterBase> plain(chorus.clone());
  auto* plainCopy = static_cast<ZPKitFilter*>(plain.get());
  EXPECT_FALSE(plainCopy->tempoSynced());
  EXPECT_FLOAT_EQ(plainCopy->getParam(1), 3.5f);
  EXPECT_EQ(plainCopy->tempoRow(), 7);
  EXPECT_EQ(saved(d, chorus).firstChildElement("param2").attribute("value"), "3.5");
  // Tempo off: the knob moves the rate itself.
  EXPECT_EQ(plainCopy->getMappings(1), QList<int>{1});
  plainCopy->applyKnobStage(0, 1000);
  // The top of the knob is the record's max, 4 Hz, read from the XML earlier and carried over by
  // the clone.
  EXPECT_FLOAT_EQ(plainCopy->getParam(1), 4.0f);
}

TEST_F(ModulationFilters, TheEditorsTempoRowAndTheSwitch) {
  ZPFilterResonanceLp resonance(kRate, 2);
  resonance.setBpmSource(&m_bpm);
  // The slider's row sets the rate at once (120 BPM, "4/4": 0.5 Hz) and
  // leaves the record's limits.
  resonance.receiveParam2Changed(4.0f, 0.0f, 10.0f, 0);
  EXPECT_EQ(resonance.tempoRow(), 4);
  EXPECT_FLOAT_EQ(resonance.getParam(1), 0.5f);
  EXPECT_FLOAT_EQ(resonance.record(1).max, 20.0f);
  // Switched off, the kit keeps its rate until the slider moves it.
  resonance.receiveUseBPM(false);
  runBlock(resonance);
  EXPECT_FLOAT_EQ(resonance.getParam(1), 0.5f);
  resonance.receiveParam2Changed(2.0f, 0.0f, 20.0f, 0);
  runBlock(resonance);
  EXPECT_FLOAT_EQ(resonance.getParam(1), 2.0f);
  // Back on, the next block takes the row's rate again.
  resonance.receiveUseBPM(true);
  runBlock(resonance);
  // While the tempo was off, the slider's 2 meant hertz and left row 4 alone, hence 0.5 Hz again.
  EXPECT_FLOAT_EQ(resonance.getParam(1), 0.5f);
}

TEST_F(ModulationFilters, OscillatorSlotsAndTheirXml) {
  ZPFilterPhaser phaser(kRate, 2);
  EXPECT_EQ(phaser.lfoType(), 0);
  phaser.receiveLfoTypeChanged(2);
  phaser.receiveLfoTypeChanged(-1);
  EXPECT_EQ(phaser.lfoType(), 2);
  phaser.receiveLfoTypeChanged(5);
  EXPECT_EQ(phaser.status(), 2);
  EXPECT_EQ(phaser.lfoType(), 2);
  phaser.receivePhaseBetweenChanged(3);
  phaser.receivePhaseBetweenChanged(-1);
  EXPECT_EQ(phaser.phaseCode(), 3);
  phaser.receiveNosieAdditionChanged(false);
  EXPECT_FALSE(phaser.noiseAddition());

  QDomDocument d;
  QDomElement out = saved(d, phaser);
  EXPECT_EQ(out.attribute("lfo-type"), "2");
  EXPECT_EQ(out.attribute("phase"), "3");
  EXPECT_EQ(out.attribute("noise-addition"), "0");
  EXPECT_EQ(out.attribute("number-of-stages"), "5");
  EXPECT_EQ(out.firstChildElement("param9").attribute("value"), "5");

  // Out-of-range codes keep the kit's values.
  load(phaser, parse(d, "<filter lfo-type='7' phase='-1' number-of-stages='11'/>"));
  EXPECT_EQ(phaser.lfoType(), 2);
  EXPECT_EQ(phaser.phaseCode(), 3);
  EXPECT_EQ(phaser.stageCount(), 5);
  load(phaser, parse(d, "<filter number-of-stages='-1' noise-addition='4'/>"));
  EXPECT_EQ(phaser.stageCount(), 5);
  EXPECT_TRUE(phaser.noiseAddition());

  // A new rate keeps the oscillator settings and the stage count.
  ASSERT_TRUE(phaser.updateSampleRate(44100));
  EXPECT_EQ(phaser.lfoType(), 2);
  EXPECT_EQ(phaser.phaseCode(), 3);
  EXPECT_EQ(phaser.stageCount(), 5);
}

TEST_F(ModulationFilters, ThePhasersStageCount) {
  ZPFilterPhaser phaser(kRate, 2);
  EXPECT_EQ(phaser.setParam(8, 7.0f), 2);  // setParam never reaches it
  EXPECT_EQ(phaser.getParam(8), 5.0f);
  EXPECT_EQ(phaser.setStageCount(11), 2);
  EXPECT_EQ(phaser.setStageCount(-1), 2);
  EXPECT_EQ(phaser.stageCount(), 5);
  phaser.receiveParam9Changed(7.8f, 1.0f, 10.0f, 0);
  EXPECT_EQ(phaser.stageCount(), 7);
  phaser.setMapping(1, 9);
  // Knob 500 is half way through 1..10: 1 + 0.5 * 9 = 5.5, cut to 5.
  for (auto [knob, count] : {std::pair{0, 1}, {500, 5}, {1000, 10}}) {
    phaser.applyKnobStage(0, float(knob));
    EXPECT_EQ(phaser.stageCount(), count) << knob;
  }
  EXPECT_EQ(phaser.applyMapping(8, 1000), 0);  // no change
  EXPECT_EQ(phaser.applyMapping(8, 0), 0);      // 1 stage: place 0 in 1..10
  // The count becomes 5, and the result is its place in the range in thousandths: (5 - 1) / 9 =
  // 0.444.
  EXPECT_EQ(phaser.applyMapping(8, 500), 444);

  QDomDocument d;
  ZPFilterPhaser preset(kRate, 2);
  load(preset, fxFilter(d, "Phaser"));
  EXPECT_FLOAT_EQ(preset.record(8).centre, 10.0f);
  preset.setMapping(1, 9);
  preset.applyKnobStage(0, 0);
  preset.applyKnobStage(0, 500);
  // In the preset the record's centre is 10, and the middle of the knob gives those 10 stages, not
  // the 5 seen above.
  EXPECT_EQ(preset.stageCount(), 10);
}

TEST_F(ModulationFilters, ResonanceStartsAndRefusesACutOffOfTen) {
  ZPFilterResonanceLp resonance(kRate, 2);
  EXPECT_EQ(resonance.lfoType(), 3);
  EXPECT_EQ(resonance.phaseCode(), 1);
  EXPECT_TRUE(resonance.noiseAddition());
  const float start[] = {5000.0f, 0.2f, 1000.0f, 3.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(resonance.getParam(i), start[i]) << i;
  EXPECT_TRUE(resonance.tempoSynced());

  EXPECT_EQ(resonance.setParam(2, 10.0f), 2);
  EXPECT_EQ(resonance.status(), 2);
  QDomDocument d;
  load(resonance, parse(d, "<filter><param3 value='10'/><param4 value='1'/></filter>"));
  // A refused value still reaches the record as its centre while the kit keeps 1000, so the two
  // may differ. The refusal does not stop param4 from loading.
  EXPECT_FLOAT_EQ(resonance.getParam(2), 1000.0f);
  EXPECT_FLOAT_EQ(resonance.record(2).centre, 10.0f);
  EXPECT_FLOAT_EQ(resonance.getParam(3), 1.0f);

  // A clone starts from the same state, then takes its source's.
  resonance.receiveLfoTypeChanged(0);
  std::unique_ptr<ZPFilterBase> copy(resonance.clone());
  auto* c = static_cast<ZPKitFilter*>(copy.get());
  EXPECT_EQ(c->lfoType(), 0);
  EXPECT_FLOAT_EQ(c->getParam(3), 1.0f);
  EXPECT_TRUE(c->isClone());
}

TEST_F(ModulationFilters, ChorusPresets) {
  ZPFilterChorusFlanger chorus(kRate, 2);
  EXPECT_FLOAT_EQ(chorus.getParam(1), 1.5f);  // "default chorus"
  // With the tempo off, param2 is saved in hertz; otherwise the list below would need a row number
  // in second place.
  chorus.receiveUseBPM(false);
  chorus.receiveLfoTypeChanged(2);
  chorus.receiveLoadPreset(4);
  QDomDocument d;
  const QDomElement out = saved(d, chorus);
  EXPECT_EQ(out.attribute("lfo-type"), "0");
  EXPECT_EQ(out.attribute("phase"), "1");
  const char* vibrato[] = {"0.003", "3", "0", "0", "1", "0", "0", "0", "1"};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(out.firstChildElement(QString("param%1").arg(i + 1)).attribute("value"), vibrato[i])
        << i;
  // Class limits stay in the records.
  EXPECT_EQ(out.firstChildElement("param4").attribute("min"), "-0.9999");

  QDomDocument before;
  const QString text = saved(before, chorus).ownerDocument().toString();
  for (int bad : {5, -1}) {
    chorus.receiveLoadPreset(bad);
    QDomDocument after;
    QDomElement e = saved(after, chorus);
    after.appendChild(e);
    QDomDocument b;
    QDomElement be = saved(b, chorus);
    b.appendChild(be);
    EXPECT_EQ(after.toString(), b.toString());
  }
  EXPECT_FLOAT_EQ(chorus.getParam(1), 3.0f);

  EXPECT_EQ(chorus.setParam(3, -0.5f), 0);
  EXPECT_EQ(chorus.setParam(3, -1.0f), 2);
  EXPECT_FLOAT_EQ(chorus.getParam(3), -0.5f);

  // With the tempo on, the next block puts the tempo rate in place of the
  // preset's.
  chorus.receiveUseBPM(true);
  chorus.setBpmSource(&m_bpm);
  runBlock(chorus);
  // A preset writes its own rate at once, here 0.2 Hz, but with the tempo on that lasts only until
  // the next block sets 120 / 240 / 16 = 0.03125 Hz.
  chorus.receiveLoadPreset(2);
  EXPECT_FLOAT_EQ(chorus.getParam(1), 0.2f);
  runBlock(chorus);
  EXPECT_FLOAT_EQ(chorus.getParam(1), 120.0f / 240.0f / 16.0f);
}

TEST_F(ModulationFilters, TheFactoryMakesAndClonesThem) {
  for (auto [name, type] : {std::pair{"ChorusFlanger", 1}, {"Phaser", 5}, {"Resonance", 6}}) {
    std::unique_ptr<ZPFilterBase> f(ZPFilterBase::createFilterByName(name, kRate, 2));
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f->type(), type);
    EXPECT_EQ(f->name(), name);
    std::unique_ptr<ZPFilterBase> c(ZPFilterBase::cloneFilter(f.get()));
    ASSERT_TRUE(c) << name;
    EXPECT_EQ(c->name(), name);
  }
}

TEST_F(ModulationFilters, ThePresetListLoadsEveryModulationFilter) {
  EffectConfig config;
  struct Row {
    const char* effect;
    QStringList filters;
  } rows[] = {
      {"Flanger", {"ChorusFlanger", "ChorusFlanger"}},
      {"Phaser", {"Phaser"}},
      {"Chorus", {"ChorusFlanger", "ChorusFlanger"}},
  };
  for (const Row& r : rows) {
    CAudioEffectZPEffect* e = config.effectAt(config.indexOfName(r.effect));
    ASSERT_TRUE(e) << r.effect;
    QStringList names;
    for (ZPFilterBase* f : e->filters()) names << f->name();
    EXPECT_EQ(names, r.filters) << r.effect;
  }
  CAudioEffectZPEffect* resonator = config.effectAt(config.indexOfName("Resonator"));
  ASSERT_TRUE(resonator);
  ASSERT_FALSE(resonator->filters().isEmpty());
  EXPECT_EQ(resonator->filters()[0]->name(), "Resonance");

  // "Flanger": knob 1 drives both filters' rates, rows 1 and 0 at first.
  CAudioEffectZPEffect* flanger = config.effectAt(config.indexOfName("Flanger"));
  const QList<ZPFilterBase*> filters = flanger->filters();
  std::vector<int> startRows;
  for (ZPFilterBase* f : filters) {
    f->setBpmSource(&m_bpm);
    startRows.push_back(static_cast<ZPKitFilter*>(f)->tempoRow());
    runBlock(*f);
  }
  // Row 1 is 8 bars and row 0 is 16, so at 120 BPM the rates are 0.5 / 8 = 1/16 Hz and 0.5 / 16 =
  // 1/32 Hz.
  EXPECT_EQ(startRows, (std::vector<int>{1, 0}));
  EXPECT_FLOAT_EQ(filters[0]->getParam(1), 1.0f / 16.0f);
  EXPECT_FLOAT_EQ(filters[1]->getParam(1), 1.0f / 32.0f);
  for (ZPFilterBase* f : filters) {
    EXPECT_EQ(f->applyKnobStage(0, 1000.0f), 1);
    runBlock(*f);
    // From different starting rows, both end on row 10, a sixteenth of a bar: 0.5 * 16 = 8 Hz.
    EXPECT_FLOAT_EQ(f->getParam(1), 8.0f);
  }
}

// A jump of a mix makes no step through the filters either, in blocks of
// 64 frames.
TEST_F(ModulationFilters, MixJumpsGlide) {
  std::unique_ptr<ZPFilterBase> filters[] = {
      std::make_unique<ZPFilterPhaser>(kRate, 2), std::make_unique<ZPFilterChorusFlanger>(kRate, 2),
      std::make_unique<ZPFilterResonanceLp>(kRate, 2)};
  const int param[] = {7, 8, 3};
  const float from[] = {0.0f, 0.0f, 0.0f};
  const float to[] = {1.0f, 1.0f, 4.0f};
  for (int k = 0; k < 3; ++k) {
    ZPFilterBase& f = *filters[k];
    SCOPED_TRACE(f.name().toStdString());
    // The tempo must be off before the rate is set to 0, or the next block would put the tempo
    // rate back. A rate of 0 keeps the oscillator's sweep from adding movement of its own to the
    // steps measured.
    static_cast<ZPKitFilter&>(f).receiveUseBPM(false);
    f.setParam(1, 0.0f);
    if (k == 0) {
      f.setParam(3, 0.5f);
      f.setParam(4, 0.5f);
      f.setParam(2, 0.0f);
    }
    if (k == 1) {
      f.setParam(4, 0.5f);
      f.setParam(5, 0.5f);
    }
    if (k == 2) f.setParam(2, 5000.0f);
    ASSERT_EQ(f.setParam(param[k], from[k]), 0);
    std::vector<float> out;
    Stereo block(64);
    for (long start = 0; start < long(0.4 * kRate); start += 64) {
      // 9600 is 150 blocks of 64, so the comparison is met exactly once; a block size that does
      // not divide it would skip the jump, and the test would check nothing.
      if (start == long(0.2 * kRate)) {
        ASSERT_EQ(f.setParam(param[k], to[k]), 0);
      }
      block.fillSine(start);
      f.processStage(block.planes, block.planes, 64);
      out.insert(out.end(), block.left.begin(), block.left.end());
    }
    double step = 0.0;
    // The first 10 ms are left out, so the sine's entry into a newly made filter is not measured.
    for (size_t i = 481; i < out.size(); ++i)
      step = std::max(step, std::fabs(double(out[i] - out[i - 1])));
    // The steepest step of a 0.5 sine at 1 kHz is about 0.065 per frame. The limit is half as much
    // again, about 0.098, which leaves some room for the glide.
    EXPECT_LE(step, 1.5 * 0.5 * 2.0 * std::numbers::pi * 1000.0 / kRate);
  }
}

}  // namespace
