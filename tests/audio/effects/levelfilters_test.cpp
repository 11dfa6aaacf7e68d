// The level-shaping filters: Dynamics (and the limiter option), the
// automatic gain control and the bit crusher, driven directly and inside
// the presets that use them.

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/agckit.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/ceffectdynamics.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/limiteroption.h"
#include "audio/effects/zpfilteragc.h"
#include "audio/effects/zpfilterbitcrush.h"
#include "audio/effects/zpfilterdynamics.h"
#include "tests/audio/effects/kitsanity.h"

using dj::audio::AgcKit;
using dj::audio::CAudioEffectZPEffect;
using dj::audio::CEffectDynamics;
using dj::audio::EffectConfig;
using dj::audio::LimiterOption;
using dj::audio::ZPFilterAGC;
using dj::audio::ZPFilterBase;
using dj::audio::ZPFilterBitCrush;
using dj::audio::ZPFilterDynamics;

namespace {

class LevelFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
    LimiterOption::setEnabled(true);
  }
  void TearDown() override { LimiterOption::setEnabled(true); }

  static QDomElement parse(QDomDocument& document, const QByteArray& xml) {
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
  }
  // The first "effect" element of a compiled-in description.
  static QDomElement firstEffect(QDomDocument& document, const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_TRUE(document.setContent(&file));
    return document.documentElement().firstChildElement("effect");
  }
  static void run(CAudioEffectZPEffect& effect, std::vector<float>& buffer) {
    CAudioEffectZPEffect::effectDspProc(1, 1, buffer.data(),
                                        uint32_t(buffer.size() * sizeof(float)), &effect);
  }
  // Interleaved stereo sine blocks.
  static std::vector<float> sine(double frequency, float amplitude, int frames, int start = 0) {
    std::vector<float> b(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
      const float x =
          amplitude * float(std::sin(2 * std::numbers::pi * frequency * (start + f) / 48000.0));
      b[size_t(f) * 2] = x;
      b[size_t(f) * 2 + 1] = x;
    }
    return b;
  }
  // Runs `frames` frames of constant planar stereo through a filter in
  // blocks; returns the last block.
  static std::vector<float> runFilter(ZPFilterBase& filter, float left, float right, long frames,
                                      int block = 512) {
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    float* planes[2] = {l.data(), r.data()};
    for (long done = 0; done < frames; done += block) {
      std::fill(l.begin(), l.end(), left);
      std::fill(r.begin(), r.end(), right);
      filter.process(planes, planes, block);
    }
    return l;
  }
};

// ---- Dynamics ------------------------------------------------------------------

TEST_F(LevelFilters, DynamicsXmlAttributesAndBadModes) {
  ZPFilterDynamics d(48000.0f, 2);
  EXPECT_EQ(d.operationMode(), 0);
  QDomDocument doc;
  // The limiter's description has no "param2": the ratio takes its minimum.
  QDomElement post = firstEffect(doc, ":/config/post-filtering.xml").firstChildElement("filter");
  d.loadFromXml(post);
  EXPECT_EQ(d.operationMode(), 1);
  EXPECT_FALSE(d.channelLink());
  EXPECT_FLOAT_EQ(d.getParam(0), -0.1f);
  EXPECT_FLOAT_EQ(d.getParam(1), 1.0f);
  EXPECT_FLOAT_EQ(d.getParam(3), 1.5f);
  EXPECT_EQ(d.status(), 0);

  // A mode that is not a number is absent; one outside 0..3 is refused.
  QDomDocument d2;
  {
    QDomElement e = parse(d2, "<filter name='Dynamics' mode='x' channel-link='1'/>");
    d.loadFromXml(e);
  }
  EXPECT_EQ(d.operationMode(), 1);
  EXPECT_TRUE(d.channelLink());
  EXPECT_EQ(d.status(), 0);
  QDomDocument d3;
  {
    QDomElement e = parse(d3, "<filter name='Dynamics' mode='7'/>");
    d.loadFromXml(e);
  }
  EXPECT_EQ(d.operationMode(), 1);
  EXPECT_EQ(d.status(), 2);

  // The pane's mode box: -1 is nothing, others outside 0..3 are refused.
  d.receiveOperationModeChanged(-1);
  EXPECT_EQ(d.operationMode(), 1);
  d.receiveOperationModeChanged(3);
  EXPECT_EQ(d.operationMode(), 3);
  EXPECT_EQ(d.status(), 0);
  d.receiveOperationModeChanged(4);
  EXPECT_EQ(d.operationMode(), 3);
  EXPECT_EQ(d.status(), 2);
  d.receiveChannelLinkChanged(false);
  EXPECT_FALSE(d.channelLink());

  // Saved: enabled, mode, channel-link and all six parameters.
  QDomDocument out;
  QDomElement element = out.createElement("filter");
  d.saveToXml(element);
  EXPECT_EQ(element.attribute("enabled"), "1");
  EXPECT_EQ(element.attribute("mode"), "3");
  EXPECT_EQ(element.attribute("channel-link"), "0");
  // The elements without parameters set each to its table minimum.
  EXPECT_EQ(element.firstChildElement("param1").attribute("value"), "0");
  EXPECT_EQ(element.firstChildElement("param2").attribute("value"), "1");
  EXPECT_EQ(element.firstChildElement("param1").attribute("max"), "-120");
  EXPECT_FALSE(element.firstChildElement("param6").isNull());
}

TEST_F(LevelFilters, DynamicsSlotsStoreTheCentreAndReMakingKeepsEverySetting) {
  ZPFilterDynamics d(44100.0f, 2);
  d.setOperationMode(2);
  d.setChannelLink(true);
  const float values[6] = {-30.0f, 3.0f, 0.002f, 0.5f, 4.0f, 0.003f};
  d.receiveParam1Changed(values[0], 0.0f, -120.0f, 0);
  d.receiveParam2Changed(values[1], 1.0f, 100.0f, 0);
  d.receiveParam3Changed(values[2], 0.00001f, 0.1f, 0);
  d.receiveParam4Changed(values[3], 0.001f, 4.0f, 0);
  d.receiveParam5Changed(values[4], -80.0f, 80.0f, 0);
  d.receiveParam6Changed(values[5], 0.0f, 0.01f, 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(d.getParam(i), values[i]) << i;
    EXPECT_FLOAT_EQ(d.record(i).centre, values[i]) << i;
  }
  ASSERT_TRUE(d.updateSampleRate(48000));
  EXPECT_EQ(d.sampleRate(), 48000.0f);
  EXPECT_EQ(d.operationMode(), 2);
  EXPECT_TRUE(d.channelLink());
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(d.getParam(i), values[i]) << i;

  d.setFollowsLimiterOption(true);
  std::unique_ptr<ZPFilterBase> copy(d.clone());
  auto* clone = static_cast<ZPFilterDynamics*>(copy.get());
  EXPECT_EQ(clone->operationMode(), 2);
  EXPECT_TRUE(clone->channelLink());
  EXPECT_TRUE(clone->followsLimiterOption());
}

TEST_F(LevelFilters, PostFilteringFollowsTheLimiterOptionAndPresetsDoNot) {
  QDomDocument doc;
  CAudioEffectZPEffect post(0);
  post.loadFromXml(firstEffect(doc, ":/config/post-filtering.xml"), false);
  post.setFollowsLimiterOption(true);
  ASSERT_EQ(post.filters().size(), 1);
  auto* limiter = static_cast<ZPFilterDynamics*>(post.filters()[0]);
  EXPECT_TRUE(limiter->followsLimiterOption());

  // Off: bit for bit, from the first frame, and the filter keeps the status
  // it had (its kit is not called).
  LimiterOption::setEnabled(false);
  limiter->setOperationMode(9);
  ASSERT_EQ(limiter->status(), 2);
  std::vector<float> loud = sine(100.0, 3.0f, 96000);
  loud[1001] = NAN;
  std::vector<float> buffer = loud;
  run(post, buffer);
  EXPECT_EQ(std::memcmp(buffer.data(), loud.data(), loud.size() * sizeof(float)), 0);
  EXPECT_EQ(limiter->status(), 2);
  float* planes[2] = {loud.data(), loud.data() + 1000};
  EXPECT_EQ(limiter->process(planes, planes, 1000), 2);
  EXPECT_EQ(std::memcmp(buffer.data(), loud.data(), loud.size() * sizeof(float)), 0);

  // On: the effect fades in over its second and the ceiling holds after it.
  LimiterOption::setEnabled(true);
  buffer = sine(100.0, 3.0f, 96000, 96000);
  run(post, buffer);
  EXPECT_EQ(limiter->status(), 0);
  const float ceiling = std::pow(10.0f, -0.1f / 20.0f);
  for (size_t i = 48000 * 2; i < buffer.size(); ++i) ASSERT_LE(std::fabs(buffer[i]), ceiling) << i;

  // The PeakFilter preset's Dynamics limits whatever the option says.
  EffectConfig config;
  LimiterOption::setEnabled(false);
  CAudioEffectZPEffect* peak = config.effectAt(config.indexOfName("PeakFilter"));
  ASSERT_TRUE(peak);
  peak->setActive(true, 0);
  buffer = sine(4250.0, 0.9f, 48000);
  run(*peak, buffer);
  const float peakCeiling = std::pow(10.0f, -2.376f / 20.0f);
  for (size_t i = 4800 * 2; i < buffer.size(); ++i)
    ASSERT_LE(std::fabs(buffer[i]), peakCeiling * 1.0001f) << i;
}

TEST_F(LevelFilters, EffectConfigPublishesTheLimiterOption) {
  for (bool on : {false, true}) {
    dj::app_settings::update(
        [on](dj::published_settings& s) { s.general_options.limiterEnabled = on; });
    LimiterOption::setEnabled(!on);
    EffectConfig config(nullptr, "/nonexistent/fx.xml");
    EXPECT_EQ(LimiterOption::isEnabled(), on);
    // A change of the setting reaches it when the limiter category is
    // announced, not before.
    dj::app_settings::update(
        [on](dj::published_settings& s) { s.general_options.limiterEnabled = !on; });
    emit dj::app_settings::instance().settings_changed(Settings_Mixer);
    EXPECT_EQ(LimiterOption::isEnabled(), on);
    emit dj::app_settings::instance().settings_changed(Settings_Limiter);
    EXPECT_EQ(LimiterOption::isEnabled(), !on);
  }
  dj::app_settings::update(
      [](dj::published_settings& s) { s.general_options.limiterEnabled = true; });
}

// ---- AGC -----------------------------------------------------------------------

TEST_F(LevelFilters, AgcLevelDetectorAndGains) {
  // The fast level: about -766.8 dB for 0, near 20 log10 elsewhere.
  EXPECT_NEAR(CEffectDynamics::fastLevelDb(0.0f), -766.8f, 0.05f);
  for (float x : {1.0f, 0.5f, 0.0316f, 1e-4f, 3.0f})
    EXPECT_NEAR(CEffectDynamics::fastLevelDb(x), 20.0f * std::log10(x), 0.4f) << x;
  EXPECT_EQ(CEffectDynamics::dbToLin(-318.8f), 0.0f);
  EXPECT_FLOAT_EQ(CEffectDynamics::dbToLin(-6.0f), std::pow(10.0f, -0.3f));
}

TEST_F(LevelFilters, AgcPullsTowardTheTargetHoldsThenGlidesBack) {
  // 44.1 kHz, default records, release shortened so the rise completes.
  CEffectDynamics agc(0, 44100.0f, 2);
  agc.enable();
  agc.setParam(CEffectDynamics::ReleaseMs, 1000);
  // A steady level whose summed envelope sits at -30 dB (after the +6 dB
  // input gain).
  const float envelope = std::pow(10.0f, -30.0f / 20.0f);
  const float in = envelope / CEffectDynamics::dbToLin(6.0f);
  std::vector<float> frames(2 * 441);
  auto feed = [&](float value, long count) {
    for (long done = 0; done < count; done += 441) {
      std::fill(frames.begin(), frames.end(), value);
      agc.process(frames.data(), 441, 0);
    }
  };
  feed(in, 441);
  const double target = CEffectDynamics::dbToLin(-12.0f) / agc.envelope();
  EXPECT_NEAR(20 * std::log10(target), 18.0, 0.1);
  // Rising along the release time: after 0.5 s, half way in dB.
  feed(in, 22050 - 441);
  EXPECT_NEAR(20 * std::log10(agc.currentGain()), 9.0, 0.2);
  feed(in, 22050 + 441);
  EXPECT_DOUBLE_EQ(agc.currentGain(), target);

  // Below the threshold the gain holds for 4 x 44100 frames, then falls
  // back to 1 over the attack time (5 s). (The envelope's last frames above
  // the threshold still raise the target, and the gain glides there first.)
  std::vector<float> silence(2);
  auto quiet = [&](int count) {
    for (int i = 0; i < count; ++i) agc.process(silence.data(), 1, 0);
  };
  quiet(44100 + 100);
  const double held = agc.currentGain();
  EXPECT_GE(held, target);
  quiet(4 * 44100 - 44100 - 110);
  EXPECT_DOUBLE_EQ(agc.currentGain(), held);
  quiet(20);
  EXPECT_LT(agc.currentGain(), held);
  quiet(5 * 44100 + 100);
  EXPECT_NEAR(agc.currentGain(), 1.0, 1e-6);
}

TEST_F(LevelFilters, AgcRunsAtTheChannelsRate) {
  // Re-made at 48 kHz, the processor holds for 4 x 48000 frames.
  ZPFilterAGC agc(44100.0f, 2);
  agc.setParam(4, 100.0f);  // release 100 ms
  ASSERT_TRUE(agc.updateSampleRate(48000));
  EXPECT_FLOAT_EQ(agc.getParam(4), 100.0f);
  runFilter(agc, 0.01f, 0.01f, 48000, 480);
  ASSERT_GT(agc.currentGain(), 2.0);
  // The glide toward the last target above the threshold ends first.
  runFilter(agc, 0.0f, 0.0f, 9600, 480);
  const double held = agc.currentGain();
  runFilter(agc, 0.0f, 0.0f, 4L * 48000 - 9600 - 480, 480);
  EXPECT_DOUBLE_EQ(agc.currentGain(), held);
  runFilter(agc, 0.0f, 0.0f, 960, 480);
  EXPECT_LT(agc.currentGain(), held);
}

TEST_F(LevelFilters, AgcParametersSlotsAndXml) {
  ZPFilterAGC agc(48000.0f, 2);
  EXPECT_EQ(agc.name(), "AGC");
  EXPECT_EQ(agc.type(), 8);
  const float defaults[5] = {6, -42, -12, 5000, 35000};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(agc.getParam(i), defaults[i]) << i;

  // 6.9 dB reads back as 6.9 but the processor takes 6 dB. With the
  // threshold and target out of reach, that gain is all it does.
  agc.setParam(0, 6.9f);
  agc.setParam(1, 96.0f);
  agc.setParam(2, 96.0f);
  EXPECT_FLOAT_EQ(agc.getParam(0), 6.9f);
  const std::vector<float> out = runFilter(agc, 0.1f, 0.1f, 512);
  EXPECT_FLOAT_EQ(out[100], 0.1f * CEffectDynamics::dbToLin(6.0f));
  EXPECT_EQ(agc.status(), 0);

  // The pane's rows four and five are parameters 4 and 5 (release: index 4).
  agc.receiveParam5Changed(20.0f, 0.0f, 9999.0f, 0);
  agc.receiveParam6Changed(30000.0f, 0.0f, 90000.0f, 0);
  EXPECT_FLOAT_EQ(agc.getParam(3), 20.0f);
  EXPECT_FLOAT_EQ(agc.getParam(4), 30000.0f);
  agc.receiveParam6MappingChanged(2);
  EXPECT_EQ(agc.getMappings(4), QList<int>{2});
  QDomDocument doc;
  QDomElement element = doc.createElement("filter");
  agc.saveToXml(element);
  EXPECT_EQ(element.firstChildElement("param5").attribute("mappings"), "2");
  EXPECT_EQ(element.firstChildElement("param5").attribute("value"), "30000");
  EXPECT_EQ(element.attribute("enabled"), "1");

  std::unique_ptr<ZPFilterBase> copy(agc.clone());
  EXPECT_FLOAT_EQ(copy->getParam(0), 6.9f);
  EXPECT_EQ(copy->getMappings(4), QList<int>{2});
}

TEST_F(LevelFilters, AgcOneFrameCallsMatchBlocksAndBypassKeepsFollowing) {
  ZPFilterAGC a(48000.0f, 2), b(48000.0f, 2);
  for (ZPFilterAGC* agc : {&a, &b}) {
    agc->setParam(3, 2.0f);   // attack 2 ms: zero crossings snap
    agc->setParam(4, 50.0f);  // release 50 ms
  }
  std::vector<float> la(4800), ra(4800);
  for (int i = 0; i < 4800; ++i) {
    la[size_t(i)] = 0.3f * float(std::sin(i * 0.05));
    ra[size_t(i)] = 0.1f * float(std::sin(i * 0.031));
  }
  std::vector<float> lb = la, rb = ra;
  float* pa[2] = {la.data(), ra.data()};
  a.process(pa, pa, 4800);
  for (int i = 0; i < 4800; ++i) {
    float* pb[2] = {lb.data() + i, rb.data() + i};
    b.process(pb, pb, 1);
  }
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ra, rb);

  // Bypassed: the audio passes untouched while the gain keeps moving.
  ZPFilterAGC c(48000.0f, 2);
  c.setBypassed(true);
  EXPECT_TRUE(c.isBypassed());
  const std::vector<float> out = runFilter(c, 0.01f, 0.01f, 48000);
  EXPECT_EQ(out[7], 0.01f);
  EXPECT_GT(c.currentGain(), 1.0);
  QDomDocument doc;
  QDomElement element = doc.createElement("filter");
  c.saveToXml(element);
  EXPECT_EQ(element.attribute("enabled"), "0");
  const double gain = c.currentGain();
  c.setBypassed(false);
  const std::vector<float> resumed = runFilter(c, 0.01f, 0.01f, 1, 1);
  EXPECT_NEAR(resumed[0], 0.01f * CEffectDynamics::dbToLin(6.0f) * float(gain), 1e-4f);
}

TEST_F(LevelFilters, AgcBadTargetsAndSamples) {
  // A target of -318.8 dB or less is silence, never NaN; a usable target
  // afterwards brings the sound back.
  ZPFilterAGC agc(48000.0f, 2);
  agc.setParam(2, -400.0f);
  std::vector<float> out = runFilter(agc, 0.2f, 0.2f, 4800);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  agc.setParam(2, -12.0f);
  agc.setParam(4, 10.0f);
  out = runFilter(agc, 0.2f, 0.2f, 48000);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
  EXPECT_GT(std::fabs(out[0]), 0.01f);

  // A non-finite sample does not stick: the next block is finite.
  for (float bad : {NAN, INFINITY}) {
    ZPFilterAGC k(48000.0f, 2);
    runFilter(k, bad, 0.1f, 512);
    out = runFilter(k, 0.1f, 0.1f, 512);
    for (float x : out) ASSERT_TRUE(std::isfinite(x)) << bad;
    EXPECT_TRUE(std::isfinite(k.currentGain()));
  }
}

TEST_F(LevelFilters, AgcPassesTheKitSanityChecks) {
  dj::test::expectKitSanity([](float rate, int channels) {
    int result = 0;
    auto kit = AgcKit::make(rate, channels, &result);
    kit->setParam(3, 2.0f);
    kit->setParam(4, 100.0f);
    return kit;
  });
}

// ---- BitCrush ------------------------------------------------------------------

TEST_F(LevelFilters, BitcrusherPresetKnobAndOverflowBox) {
  EffectConfig config;
  CAudioEffectZPEffect* preset = config.effectAt(config.indexOfName("Bitcrusher"));
  ASSERT_TRUE(preset);
  ZPFilterBase* crush = preset->filters().value(0);
  ASSERT_TRUE(crush);
  ASSERT_EQ(crush->name(), "BitCrush");
  for (auto [knob, depth] : {std::pair{0.0f, 4.0f}, {500.0f, 3.5f}, {1000.0f, 2.9f}}) {
    crush->applyKnob(0, knob);
    EXPECT_FLOAT_EQ(crush->getParam(0), depth) << knob;
  }

  auto* b = static_cast<ZPFilterBitCrush*>(crush);
  const float before[3] = {b->getParam(0), b->getParam(1), b->getParam(2)};
  b->receiveParam4Changed(true);
  EXPECT_EQ(b->getParam(3), 1.0f);
  b->receiveParam4Changed(false);
  EXPECT_EQ(b->getParam(3), 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b->getParam(i), before[i]) << i;

  // A saved overflow of 1 loads as set.
  ZPFilterBitCrush loaded(48000.0f, 2);
  QDomDocument doc;
  {
    QDomElement e = parse(doc, "<filter name='BitCrush' enabled='1'><param4 value='1'/></filter>");
    loaded.loadFromXml(e);
  }
  EXPECT_NE(loaded.getParam(3), 0.0f);
  // The threshold's class centre (+48 dB) is within what the kit takes.
  ZPFilterBitCrush fresh(48000.0f, 2);
  fresh.setMapping(1, 3);
  fresh.applyKnob(0, 500.0f);
  EXPECT_FLOAT_EQ(fresh.getParam(2), 48.0f);
}

}  // namespace
