// The Delay filter's tempo transition and the Reverb filter's own bypass,
// hold, presets and sample-rate change, over their kits; fx.xml's "Delay"
// and "Reverb" presets.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/appsettings.h"
#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterdelay.h"
#include "audio/effects/zpfilterreverb.h"
#include "platform/dsp/effectkit.h"
#include "platform/dsp/reverb.h"
#include "tests/support/testenv.h"

using dj::audio::CAudioEffectZPEffect;
using dj::audio::EffectConfig;
using dj::audio::ZPFilterBase;
using dj::audio::ZPFilterDelay;
using dj::audio::ZPFilterReverb;
using dj::audio::ZPKitFilter;

namespace {

constexpr float kFilterRate = 48000.0f;
const QString kTransitionKey = QStringLiteral("delay-transition-duration-in-ms");

void setTransitionSetting(const QString& value) {
  dj::settings_manager::instance()->setValue(Settings_Effects, kTransitionKey, value);
}

// Stereo planar signal run through a filter in blocks; returns the left
// output.
std::vector<float> run(ZPFilterBase& filter, const std::vector<float>& in, int block = 512) {
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  float* planes[2] = {left.data(), right.data()};
  std::vector<float> out;
  out.reserve(in.size());
  for (size_t done = 0; done < in.size(); done += size_t(block)) {
    const int n = int(std::min(in.size() - done, size_t(block)));
    std::copy(in.begin() + long(done), in.begin() + long(done) + n, left.begin());
    std::copy(in.begin() + long(done), in.begin() + long(done) + n, right.begin());
    EXPECT_EQ(filter.processStage(planes, planes, n), 0);
    out.insert(out.end(), left.begin(), left.begin() + n);
  }
  return out;
}

std::vector<float> silence(long frames) { return std::vector<float>(size_t(frames), 0.0f); }

std::vector<float> sine(long frames, long start = 0) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (long i = 0; i < frames; ++i)
    s[size_t(i)] =
        float(0.5 * std::sin(2.0 * std::numbers::pi * 700.0 * double(start + i) / kFilterRate));
  return s;
}

QDomElement fxFilter(QDomDocument& document, const QString& name) {
  QFile file(":/config/fx.xml");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(document.setContent(&file));
  for (QDomElement e = document.documentElement().firstChildElement("effect"); !e.isNull();
       e = e.nextSiblingElement("effect"))
    if (e.attribute("name") == name) return e.firstChildElement("filter");
  return {};
}

void load(ZPFilterBase& filter, QDomElement element) { filter.loadFromXml(element); }

// Frames from an impulse at frame 0 to the next non-zero output.
long firstEcho(ZPFilterBase& filter, long within) {
  std::vector<float> in = silence(within);
  in[0] = 1.0f;
  const std::vector<float> out = run(filter, in);
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i] != 0.0f) return long(i);
  return -1;
}

class DelayReverbFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
    dj::test::clearAnsweredBoxes();
    setTransitionSetting("150");
  }
  void TearDown() override { dj::dsp::EffectKitFactory::failCreations(0); }
  std::atomic<double> m_bpm{120.0};
};

TEST_F(DelayReverbFilters, TheDelayPresetEchoesInNoteValues) {
  QDomDocument d;
  ZPFilterDelay delay(kFilterRate, 2);
  load(delay, fxFilter(d, "Delay"));
  delay.setBpmSource(&m_bpm);
  EXPECT_EQ(delay.tempoRow(), 0);
  EXPECT_EQ(delay.transitionLength(), 7200);
  EXPECT_FLOAT_EQ(delay.maxTempoDelay(), 524287.0f / kFilterRate);
  run(delay, silence(16000));  // the first transition
  EXPECT_FLOAT_EQ(delay.getParam(2), 0.0625f);
  EXPECT_EQ(firstEcho(delay, 4000), 3000);

  for (auto [knob, row] : {std::pair{500, 3}, {1000, 6}, {0, 0}})
    EXPECT_EQ((delay.applyKnobStage(0, float(knob)), delay.tempoRow()), row) << knob;
  delay.applyKnobStage(0, 1000.0f);  // "4/4": 2 s
  run(delay, silence(16000));
  EXPECT_FLOAT_EQ(delay.getParam(2), 2.0f);
  delay.clearState();  // the line still holds the first impulse
  EXPECT_EQ(firstEcho(delay, 100000), 96000);

  // At 20 BPM a bar is 12 s: clamped to D.
  m_bpm = 20.0;
  run(delay, silence(16000));
  EXPECT_FLOAT_EQ(delay.getParam(2), 524287.0f / kFilterRate);
  // Without the tempo a delay beyond the line is refused.
  delay.receiveUseBPM(false);
  EXPECT_EQ(delay.setParam(2, 12.0f), 2);
  EXPECT_EQ(delay.setParam(2, 1.0f), 0);
}

// A tempo change fades to the dry input over 7200 frames, switches, and
// fades back over 7200, in 64-frame blocks, without a step.
TEST_F(DelayReverbFilters, ATempoChangeFadesSwitchesAndFadesBack) {
  QDomDocument d;
  ZPFilterDelay delay(kFilterRate, 2);
  load(delay, fxFilter(d, "Delay"));
  delay.setBpmSource(&m_bpm);
  long at = 0;
  auto next = [&](long frames) {
    const std::vector<float> out = run(delay, sine(frames, at), 64);
    at += frames;
    return out;
  };
  next(16000);
  const std::vector<float> steady = next(9600);
  double steadyStep = 0.0;
  for (size_t i = 1; i < steady.size(); ++i)
    steadyStep = std::max(steadyStep, std::fabs(double(steady[i] - steady[i - 1])));

  m_bpm = 125.0;
  std::vector<float> out = next(7168);  // 112 blocks: still fading out
  EXPECT_FLOAT_EQ(delay.getParam(2), 0.0625f);
  std::vector<float> more = next(64);  // the fade reaches the dry input here
  EXPECT_FLOAT_EQ(delay.getParam(2), 60.0f / 125.0f * 4.0f / 32.0f);
  out.insert(out.end(), more.begin(), more.end());
  more = next(7200 + 9600);
  out.insert(out.end(), more.begin(), more.end());
  double step = 0.0;
  for (size_t i = 1; i < out.size(); ++i)
    step = std::max(step, std::fabs(double(out[i] - out[i - 1])));
  EXPECT_LE(step, 1.5 * steadyStep);
  // At 7200 frames the output is the dry input alone.
  const std::vector<float> dry = sine(1, 16000 + 9600 + 7199);
  EXPECT_NEAR(out[7199], dry[0], 1e-6);
}

TEST_F(DelayReverbFilters, TheTransitionSetting) {
  setTransitionSetting("0");
  {
    ZPFilterDelay delay(kFilterRate, 2);
    EXPECT_EQ(ZPFilterDelay::transitionTimeMs(), 0);
    EXPECT_EQ(delay.transitionLength(), 0);
    delay.setBpmSource(&m_bpm);
    run(delay, silence(64), 64);  // switches in the same block
    EXPECT_FLOAT_EQ(delay.getParam(2), 0.0625f);
    EXPECT_EQ(firstEcho(delay, 4000), 3000);
  }
  setTransitionSetting("150");
  ZPFilterDelay reference(kFilterRate, 2);
  for (const char* bad : {"abc", "-5", "20000", ""}) {
    setTransitionSetting(bad);
    ZPFilterDelay delay(kFilterRate, 2);
    EXPECT_EQ(ZPFilterDelay::transitionTimeMs(), 150) << bad;
    EXPECT_EQ(delay.transitionLength(), 7200) << bad;
  }
  setTransitionSetting("150");

  // 44.1 kHz: D and the transition as the rate gives them.
  ZPFilterDelay cd(44100.0f, 2);
  EXPECT_NEAR(cd.maxTempoDelay(), 11.8885, 1e-4);
  // Each filter keeps the longest delay of its own rate: one made for
  // another deck at 48 kHz after it changes nothing here.
  ZPFilterDelay other(kFilterRate, 2);
  EXPECT_NEAR(cd.maxTempoDelay(), 11.8885, 1e-4);
  EXPECT_FLOAT_EQ(other.maxTempoDelay(), 524287.0f / kFilterRate);
  EXPECT_EQ(cd.transitionLength(), 6615);
  // A clone takes the time and its own rate; D stays.
  std::unique_ptr<ZPFilterBase> copy(cd.clone());
  EXPECT_EQ(static_cast<ZPFilterDelay*>(copy.get())->transitionLength(), 6615);
}

TEST_F(DelayReverbFilters, ARateChangeDuringATransitionKeepsThePositionInRange) {
  ZPFilterDelay delay(kFilterRate, 2);
  delay.setBpmSource(&m_bpm);
  run(delay, sine(5000));  // 5000 of 7200 frames faded out
  ASSERT_TRUE(delay.updateSampleRate(22050));
  EXPECT_EQ(delay.transitionLength(), 3307);
  const std::vector<float> out = run(delay, sine(512));
  for (float s : out) ASSERT_TRUE(std::isfinite(s));
  // The position was brought back to the new length, so the switch came.
  EXPECT_FLOAT_EQ(delay.getParam(2), 0.0625f);
  // clearState empties the line: no echo of what came before.
  delay.clearState();
  const std::vector<float> after = run(delay, silence(4000));
  for (float s : after) ASSERT_EQ(s, 0.0f);
}

TEST_F(DelayReverbFilters, ReverbOffRingsOutButBypassCutsTheTail) {
  EffectConfig config;
  CAudioEffectZPEffect* reverb = config.effectAt(config.indexOfName("Reverb"));
  ASSERT_TRUE(reverb);
  ASSERT_EQ(reverb->filters().size(), 1);
  auto* filter = static_cast<ZPFilterReverb*>(reverb->filters()[0]);
  EXPECT_EQ(filter->hold(), 1);
  auto runEffect = [&](std::vector<float>& interleaved) {
    CAudioEffectZPEffect::effectDspProc(1, 1, interleaved.data(),
                                        uint32_t(interleaved.size() * sizeof(float)), reverb);
  };
  auto rmsOf = [](const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
  };
  reverb->setActive(true, 0);
  std::vector<float> click(size_t(2 * 4800), 0.0f);
  for (int i = 0; i < 48; ++i) click[size_t(2 * i)] = click[size_t(2 * i + 1)] = 0.9f;
  runEffect(click);
  reverb->setActive(false, 0);
  std::vector<float> tail(size_t(2 * 48000), 0.0f);
  runEffect(tail);
  EXPECT_GT(rmsOf(tail, size_t(2 * 43200), tail.size()), 1e-3);  // still ringing after 0.9 s

  reverb->setActive(true, 0);
  runEffect(click);
  filter->setBypassed(true);
  std::vector<float> cut(size_t(2 * 4800), 0.0f);
  runEffect(cut);
  for (float s : cut) ASSERT_EQ(s, 0.0f);
}

TEST_F(DelayReverbFilters, ReverbHoldPresetsAndRate) {
  ZPFilterReverb reverb(kFilterRate, 2);
  QDomDocument d;
  reverb.receiveHoldChanged(2);
  reverb.receiveHoldChanged(-1);
  EXPECT_EQ(reverb.hold(), 2);
  reverb.receiveHoldChanged(3);
  EXPECT_EQ(reverb.status(), 2);
  EXPECT_EQ(reverb.hold(), 2);
  QDomElement out = d.createElement("filter");
  reverb.saveToXml(out);
  EXPECT_EQ(out.lastChildElement().tagName(), "hold");
  EXPECT_EQ(out.firstChildElement("hold").attribute("value"), "2");
  EXPECT_TRUE(out.firstChildElement("param12").hasAttribute("value"));
  QDomElement frozen = d.createElement("filter");
  QDomElement h = d.createElement("hold");
  h.setAttribute("value", "0");
  frozen.appendChild(h);
  reverb.loadFromXml(frozen);
  EXPECT_EQ(reverb.hold(), 0);

  // Presets of a new filter (preset 0): 7 changes nothing, 4 all twelve.
  ZPFilterReverb fresh(kFilterRate, 2);
  std::vector<float> before;
  for (int i = 0; i < 12; ++i) before.push_back(fresh.getParam(i));
  fresh.receiveLoadPreset(7);
  fresh.receiveLoadPreset(-1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(fresh.getParam(i), before[size_t(i)]) << i;
  fresh.receiveLoadPreset(4);
  for (int i = 0; i < 12; ++i) EXPECT_NE(fresh.getParam(i), before[size_t(i)]) << i;

  // 1-frame blocks give what 512-frame blocks give.
  ZPFilterReverb a(kFilterRate, 2), b(kFilterRate, 2);
  std::vector<float> in = silence(4096);
  in[3] = 1.0f;
  in[700] = -0.5f;
  const std::vector<float> one = run(a, in, 1), many = run(b, in, 512);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(one[i], many[i], 1e-6) << i;

  // A new rate keeps the twelve values and the bypass.
  ZPFilterReverb cd(44100.0f, 2);
  cd.receiveLoadPreset(3);
  cd.setBypassed(true);
  ASSERT_TRUE(cd.updateSampleRate(48000));
  EXPECT_EQ(cd.sampleRate(), 48000.0f);
  for (int i = 0; i < 12; ++i)
    EXPECT_FLOAT_EQ(cd.getParam(i), dj::dsp::Reverb::presetValues(3)[i]) << i;
  EXPECT_TRUE(cd.isBypassed());
  // A kit that cannot be made leaves the old one and rate.
  dj::dsp::EffectKitFactory::failCreations(1000001);
  EXPECT_TRUE(cd.updateSampleRate(96000));
  dj::dsp::EffectKitFactory::failCreations(0);
  EXPECT_EQ(cd.status(), 1000001);
  EXPECT_EQ(cd.sampleRate(), 48000.0f);
  EXPECT_FLOAT_EQ(cd.getParam(5), dj::dsp::Reverb::presetValues(3)[5]);
}

TEST_F(DelayReverbFilters, TheFactoryAndThePresetList) {
  for (auto [name, type] : {std::pair{"Delay", 2}, {"Reverb", 7}}) {
    std::unique_ptr<ZPFilterBase> f(ZPFilterBase::createFilterByName(name, kFilterRate, 2));
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f->type(), type);
    std::unique_ptr<ZPFilterBase> c(ZPFilterBase::cloneFilter(f.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name(), name);
  }
  EffectConfig config;
  CAudioEffectZPEffect* megavox = config.effectAt(config.indexOfName("MEGAVOX "));
  ASSERT_TRUE(megavox);
  ASSERT_GE(megavox->filters().size(), 2);
  EXPECT_EQ(megavox->filters()[1]->name(), "Reverb");
  EXPECT_FLOAT_EQ(megavox->filters()[1]->getParam(5), 1.33333f);
}

// The list's effects and the banks' mirrors of them hold no delay lines
// until switched on: a dormant Delay passes its input through; switching
// the mirror on makes its lines before it renders (the render, checked by
// the real-time sanitizer, allocates nothing), and they survive a rate
// change; a filter added to the master later reaches a running mirror
// ready; an always-on effect is ready as soon as it is described.
TEST_F(DelayReverbFilters, EffectsHoldTheirLinesOnlyOnceTheyMayRun) {
  auto kitFilter = [](const CAudioEffectZPEffect& effect, int index) {
    return static_cast<ZPKitFilter*>(effect.filters().value(index));
  };
  EffectConfig config;
  CAudioEffectZPEffect* master = config.effectAt(config.indexOfName("Delay"));
  ASSERT_TRUE(master);
  ASSERT_EQ(master->filters().size(), 1);
  EXPECT_FALSE(kitFilter(*master, 0)->isPrepared());
  CAudioEffectZPEffect* reverb = config.effectAt(config.indexOfName("Reverb"));
  ASSERT_TRUE(reverb);
  EXPECT_FALSE(kitFilter(*reverb, 0)->isPrepared());

  CAudioEffectZPEffect mirror(*master, 0);
  ZPKitFilter* delay = kitFilter(mirror, 0);
  ASSERT_TRUE(delay);
  EXPECT_FALSE(delay->isPrepared());
  delay->setBpmSource(&m_bpm);
  std::vector<float> impulse = silence(20000);
  impulse[0] = 1.0f;
  EXPECT_EQ(run(*delay, impulse), impulse);  // dormant: the input, untouched
  EXPECT_TRUE(mirror.updateSampleRate(44100));
  EXPECT_FALSE(kitFilter(mirror, 0)->isPrepared());
  EXPECT_TRUE(mirror.updateSampleRate(48000));

  mirror.setActive(true, 0);
  EXPECT_TRUE(kitFilter(mirror, 0)->isPrepared());
  EXPECT_FALSE(kitFilter(*master, 0)->isPrepared());
  run(*kitFilter(mirror, 0), silence(16000));  // the first tempo transition
  EXPECT_GT(firstEcho(*kitFilter(mirror, 0), 20000), 0);
  std::vector<float> block(2048, 0.25f);
  CAudioEffectZPEffect::effectDspProc(1, 1, block.data(), uint32_t(block.size() * sizeof(float)),
                                      &mirror);
  EXPECT_TRUE(mirror.updateSampleRate(44100));
  EXPECT_TRUE(kitFilter(mirror, 0)->isPrepared());
  mirror.setActive(false, 0);
  EXPECT_TRUE(kitFilter(mirror, 0)->isPrepared());  // kept until the effect goes

  ASSERT_TRUE(master->addFilter(ZPFilterBase::createFilterByName("Reverb", kFilterRate, 2)));
  ASSERT_EQ(mirror.filters().size(), 2);
  EXPECT_TRUE(kitFilter(mirror, 1)->isPrepared());

  CAudioEffectZPEffect other(*reverb, 0);
  EXPECT_FALSE(kitFilter(other, 0)->isPrepared());
  reverb->setAllwayEnabled(true);  // the mirror follows
  EXPECT_TRUE(kitFilter(other, 0)->isPrepared());

  QDomDocument d;
  d.setContent(QStringLiteral(
      "<effect name=\"Echo\"><filter name=\"Delay\"/><filter name=\"Reverb\"/></effect>"));
  CAudioEffectZPEffect described(0);
  described.loadFromXml(d.documentElement(), false);
  ASSERT_EQ(described.filters().size(), 2);
  EXPECT_TRUE(kitFilter(described, 0)->isPrepared());
  EXPECT_TRUE(kitFilter(described, 1)->isPrepared());
}

}  // namespace
