// The deck's sound before the outputs: the three-band EQ with its faders
// and kills, the one-knob pass filter, the post filter and the effect
// banks' wet/dry blend, measured at the master of the null device.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtGlobal>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/zpfilterbase.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/platform/sound/graphtestbase.h"

// The compiled-in effect descriptions (the macros work only outside a namespace).
static void dropDescriptions() { Q_CLEANUP_RESOURCE(config); }
static void restoreDescriptions() { Q_INIT_RESOURCE(config); }

namespace dj::audio {
namespace {

constexpr uint32_t kDeckEqRate = 48000;
constexpr float kToneLevel = 0.02f;

// A decoding stream of sines of whole-hertz frequencies, all at one level,
// plugged into the deck mixer in place of a track.
struct Tones {
  std::vector<double> frequencies;
  float level = kToneLevel;
  uint64_t frame = 0;
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
    auto& t = *static_cast<Tones*>(user);
    auto* out = static_cast<float*>(buffer);
    const uint32_t frames = length / 8;
    for (uint32_t i = 0; i < frames; ++i, ++t.frame) {
      double v = 0.0;
      for (double f : t.frequencies)
        v += std::sin(2.0 * std::numbers::pi * f * double(t.frame % kDeckEqRate) / kDeckEqRate);
      out[2 * i] = out[2 * i + 1] = float(v) * t.level;
    }
    return frames * 8;
  }
};

// Multiplies the block by `gain`: the stand-in for a bank's effects.
void gainDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
  const float g = *static_cast<float*>(user);
  for (uint32_t i = 0; i < length / 4; ++i) buffer[i] *= g;
}

void publish(int eqType, bool eqEnabled, bool eqKill) {
  app_settings::update([&](published_settings& s) {
    s.mixer_options.eqType = eqType;
    s.general_options.eqEnabled = eqEnabled;
    s.general_options.eqKillEnabled = eqKill;
  });
}

class DeckSoundTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    publish(0, true, true);
  }
  void TearDown() override {
    if (tones) core().streamFree(tones);
    DeckTest::TearDown();
    publish(0, true, true);
  }
  BassStream& makeToneDeck(std::vector<double> frequencies) {
    BassStream& d = makeDeck(kDeckEqRate);
    source.frequencies = std::move(frequencies);
    tones = core().streamCreate(kDeckEqRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, &Tones::proc,
                                &source);
    EXPECT_TRUE(mix().mixerStreamAddChannel(d.deckMixer(), tones, 0));
    return d;
  }
  void settings(SettingsCategory_enum category) {
    emit app_settings::instance().settings_changed(category);
  }
  // dB of every tone at the master after `settle` seconds, over one second.
  std::vector<double> levels(double settle = 0.5) {
    render(int64_t(settle * kDeckEqRate));
    const std::vector<float> out = render(kDeckEqRate);
    std::vector<double> db;
    for (double f : source.frequencies) {
      double re = 0, im = 0;
      for (uint32_t i = 0; i < kDeckEqRate; ++i) {
        const double w = 2.0 * std::numbers::pi * f * i / kDeckEqRate;
        re += out[2 * i] * std::cos(w);
        im += out[2 * i] * std::sin(w);
      }
      db.push_back(20.0 * std::log10(std::max(2.0 * std::hypot(re, im) / kDeckEqRate, 1e-12)));
    }
    return db;
  }
  // The same tones with the EQ effects detached: the reference. Attached
  // again, they fade in over a second.
  std::vector<double> reference() {
    publish(0, false, true);
    settings(Settings_EqEnabled);
    const std::vector<double> db = levels();
    publish(0, true, true);
    settings(Settings_EqEnabled);
    render(int64_t(1.2 * kDeckEqRate));
    return db;
  }

  Tones source;
  uint32_t tones = 0;
};

struct Expect {
  double frequency;
  double lo, hi;  // dB against the reference
};

void check(const std::vector<double>& freqs, const std::vector<double>& ref,
           const std::vector<double>& got, const std::vector<Expect>& expects) {
  for (const Expect& e : expects) {
    size_t i = 0;
    while (i < freqs.size() && freqs[i] != e.frequency) ++i;
    ASSERT_LT(i, freqs.size()) << e.frequency;
    const double rel = got[i] - ref[i];
    EXPECT_GE(rel, e.lo) << e.frequency << " Hz";
    EXPECT_LE(rel, e.hi) << e.frequency << " Hz";
  }
}

const std::vector<double> kFreqs = {20,   40,   100,  500,   775,   1000,  1200,
                                    2000, 5000, 8000, 10000, 12000, 16000, 20000};

TEST_F(DeckSoundTest, TheNormalEqShapesTheBands) {
  BassStream& d = makeToneDeck(kFreqs);
  const std::vector<double> ref = reference();
  const struct {
    const char* name;
    float low, mid, high;
    std::vector<Expect> expects;
  } rows[] = {
      {"low at 0",
       0,
       500,
       500,
       {{40, -37.5, -34.5},
        {2000, -1, 1},
        {5000, -1, 1},
        {10000, -1, 1},
        {16000, -1, 1},
        {20000, -1, 1}}},
      {"low at 1000", 1000, 500, 500, {{40, 11, 13}}},
      {"all at 500",
       500,
       500,
       500,
       {{20, -0.05, 0.05},
        {40, -0.05, 0.05},
        {100, -0.05, 0.05},
        {500, -0.05, 0.05},
        {1000, -0.05, 0.05},
        {5000, -0.05, 0.05},
        {10000, -0.05, 0.05},
        {20000, -0.05, 0.05}}},
      {"mid at 0", 500, 0, 500, {{1000, -200, -30}}},
      {"high at 1000", 500, 500, 1000, {{16000, 11, 13}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(d.setBass(row.low));
    ASSERT_TRUE(d.setMid(row.mid));
    ASSERT_TRUE(d.setTreble(row.high));
    check(kFreqs, ref, levels(), row.expects);
  }
}

TEST_F(DeckSoundTest, KillsCutTheirBandAndLeaveTheOthers) {
  BassStream& d = makeToneDeck(kFreqs);
  const std::vector<double> ref = levels();
  const struct {
    const char* name;
    bool (BassStream::*kill)(bool);
    std::vector<Expect> expects;
  } rows[] = {
      {"low",
       &BassStream::killBass,
       {{40, -200, -40},
        {100, -200, -40},
        {1000, -0.6, 0.6},
        {5000, -0.6, 0.6},
        {16000, -0.6, 0.6}}},
      {"mid",
       &BassStream::killMid,
       {{500, -200, -35},
        {775, -200, -35},
        {1000, -200, -35},
        {1200, -200, -35},
        {20, -0.5, 0.5},
        {12000, -0.5, 0.5},
        {16000, -0.5, 0.5}}},
      {"high",
       &BassStream::killTreble,
       {{8000, -200, -30},
        {16000, -200, -30},
        {20, -0.5, 0.5},
        {100, -0.5, 0.5},
        {500, -0.5, 0.5}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE((d.*row.kill)(true));
    check(kFreqs, ref, levels(), row.expects);
    ASSERT_TRUE((d.*row.kill)(false));
    check(kFreqs, ref, levels(), {{40, -0.01, 0.01}, {1000, -0.01, 0.01}, {16000, -0.01, 0.01}});
  }

  // The kill option announced twice leaves one set of filters: the same cut.
  ASSERT_TRUE(d.killBass(true));
  const std::vector<double> once = levels();
  settings(Settings_EqKill);
  settings(Settings_EqKill);
  EXPECT_TRUE(d.killFiltersInstalled());
  const std::vector<double> twice = levels();
  EXPECT_NEAR(twice[1], once[1], 0.5);
  EXPECT_NEAR(twice[2], once[2], 0.5);

  // A new deck mixer gets its own filters, still cutting the killed band.
  d.openDeckMixer(int(kDeckEqRate));
  ASSERT_TRUE(mix().mixerStreamAddChannel(d.deckMixer(), tones, 0));
  EXPECT_TRUE(d.killFiltersInstalled());
  check(kFreqs, ref, levels(), {{40, -200, -40}, {100, -200, -40}, {1000, -0.6, 0.6}});
}

TEST_F(DeckSoundTest, EqValuesFadersAndKills) {
  BassStream& d = makeToneDeck({1000});
  emitted.clear();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {1000.5f, -0.5f, nan}) {
    EXPECT_FALSE(d.setBass(bad)) << bad;
    EXPECT_FALSE(d.setMid(bad)) << bad;
    EXPECT_FALSE(d.setTreble(bad)) << bad;
  }
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(d.param(Deck::Param::Bass)->current, 500.0);

  ASSERT_TRUE(d.setBass(0));
  EXPECT_EQ(d.getBass(), 0.0f);
  ASSERT_EQ(of(AUDIO_EQ_BASS).size(), 1u);

  // The fader scales the knob; a kill and unkill bring it back.
  ASSERT_TRUE(d.applyEQFade(0.5f, 0));
  ASSERT_TRUE(d.setBass(800));
  EXPECT_FLOAT_EQ(d.getBass(), 400.0f);
  ASSERT_TRUE(d.killBass(true));
  ASSERT_TRUE(d.killBass(false));
  EXPECT_FLOAT_EQ(d.getBass(), 400.0f);

  // A fade outside 0..1 is clamped, NaN counts as 0; bands outside 0..2 are refused.
  const struct {
    float fade, knob;
  } fades[] = {{1.5f, 800.0f}, {-1.0f, 0.0f}, {nan, 0.0f}, {0.25f, 200.0f}};
  for (const auto& f : fades) {
    ASSERT_TRUE(d.applyEQFade(f.fade, 0));
    EXPECT_FLOAT_EQ(d.getBass(), f.knob) << f.fade;
  }
  EXPECT_FALSE(d.applyEQFade(0.5f, 3));
  EXPECT_FALSE(d.applyEQFade(0.5f, -1));

  // All three killed mute the deck through the ramp; one band back restores it.
  const float gain = d.gainTarget();
  emitted.clear();
  ASSERT_TRUE(d.killBass(true));
  ASSERT_TRUE(d.killMid(true));
  EXPECT_EQ(d.gainTarget(), gain);
  ASSERT_TRUE(d.toggleKillTreble());
  EXPECT_EQ(d.gainTarget(), 0.0f);
  ASSERT_EQ(of(AUDIO_KILL_TREBLE).size(), 1u);
  EXPECT_TRUE(of(AUDIO_KILL_TREBLE)[0].value.toBool());
  render(2048);  // the post filter's look-ahead and the ramp pass
  const std::vector<float> silent = render(512);
  for (float v : silent) ASSERT_LT(std::fabs(v), 1e-6f);
  ASSERT_TRUE(d.toggleKillMid());
  EXPECT_EQ(d.gainTarget(), gain);
}

TEST_F(DeckSoundTest, WithoutKillFiltersTheKillsChangeNothing) {
  BassStream& d = makeToneDeck({1000});
  ASSERT_TRUE(d.killBass(true));
  ASSERT_TRUE(d.killMid(true));
  emitted.clear();

  // Switching the option off clears the kills and reports them.
  publish(0, true, false);
  settings(Settings_EqKill);
  EXPECT_FALSE(d.killFiltersInstalled());
  for (int id : {AUDIO_KILL_BASS, AUDIO_KILL_MID, AUDIO_KILL_TREBLE}) {
    ASSERT_EQ(of(id).size(), 1u) << id;
    EXPECT_FALSE(of(id)[0].value.toBool());
  }
  emitted.clear();
  const float gain = d.gainTarget();
  EXPECT_FALSE(d.killBass(true));
  EXPECT_FALSE(d.killMid(true));
  EXPECT_FALSE(d.toggleKillTreble());
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(d.gainTarget(), gain);
  EXPECT_GT(gain, 0.0f);

  // Back on, the kills work again.
  publish(0, true, true);
  settings(Settings_EqKill);
  EXPECT_TRUE(d.killBass(true));
}

TEST_F(DeckSoundTest, AnEqTypeChangeRebuildsOrUpdatesAndCentresTheKnobs) {
  publish(3, true, true);
  BassStream& d = makeToneDeck({1000});
  ASSERT_EQ(d.eqEffect(0)->filters().size(), 1);
  ASSERT_TRUE(d.setBass(700));

  // "low" to "normal": the elements have more filters, the effects are
  // made anew at the same knob, then the knobs return to 500.
  emitted.clear();
  publish(0, true, true);
  settings(Settings_Mixer);
  for (int band = 0; band < 3; ++band) {
    EXPECT_EQ(d.eqEffect(band)->channel(), d.deckMixer()) << band;
    EXPECT_GE(d.eqEffect(band)->filters().size(), 2) << band;
  }
  EXPECT_FLOAT_EQ(d.getBass(), 500.0f);
  EXPECT_EQ(of(AUDIO_EQ_BASS).size(), 1u);

  // "normal" to "low": in place.
  CAudioEffectZPEffect* low = d.eqEffect(0);
  ASSERT_TRUE(d.setBass(300));
  publish(3, true, true);
  settings(Settings_Mixer);
  EXPECT_EQ(d.eqEffect(0), low);
  EXPECT_EQ(d.eqEffect(0)->filters().size(), 2);
  EXPECT_TRUE(d.eqEffect(0)->filters()[1]->isSkipped());
  EXPECT_FLOAT_EQ(d.getBass(), 500.0f);

  // The same type again changes nothing.
  ASSERT_TRUE(d.setBass(300));
  settings(Settings_Mixer);
  EXPECT_FLOAT_EQ(d.getBass(), 300.0f);
}

TEST_F(DeckSoundTest, ThePassFilterSwitchesTheSideTheKnobIsOn) {
  BassStream& d = makeToneDeck({50, 100, 5000});
  CAudioEffectZPEffect* low = d.passFilter(false);
  CAudioEffectZPEffect* high = d.passFilter(true);
  ASSERT_TRUE(low && high);
  EXPECT_FALSE(low->isActive() || high->isActive());

  // Turning while disabled moves the knob and switches nothing on.
  ASSERT_TRUE(d.setPassFilterAmount(-0.5f));
  EXPECT_FLOAT_EQ(low->getParam(0), 500.0f);
  EXPECT_FALSE(low->isActive() || high->isActive());
  ASSERT_TRUE(d.togglePassFilter());
  EXPECT_TRUE(low->isActive());
  EXPECT_FALSE(high->isActive());
  ASSERT_TRUE(d.setPassFilterAmount(0.25f));
  EXPECT_FLOAT_EQ(high->getParam(0), 250.0f);
  EXPECT_TRUE(high->isActive());
  EXPECT_FALSE(low->isActive());
  ASSERT_TRUE(d.setPassFilterAmount(0.0f));
  EXPECT_FALSE(low->isActive() || high->isActive());
  ASSERT_TRUE(d.togglePassFilter());
  EXPECT_FALSE(d.passFilterEnabled());

  // At 0 enabling switches nothing on.
  emitted.clear();
  ASSERT_TRUE(d.togglePassFilter());
  EXPECT_FALSE(low->isActive() || high->isActive());
  ASSERT_EQ(of(AUDIO_FILTER_ON).size(), 1u);
  EXPECT_TRUE(of(AUDIO_FILTER_ON)[0].value.toBool());
  EXPECT_FALSE(d.setPassFilterAmount(std::numeric_limits<float>::quiet_NaN()));

  // Audio, after the one-second fade.
  const std::vector<double> ref = levels();
  ASSERT_TRUE(d.setPassFilterAmount(-0.8f));
  check(source.frequencies, ref, levels(1.2), {{5000, -200, -40}, {50, -1, 1}});
  ASSERT_TRUE(d.setPassFilterAmount(0.8f));
  check(source.frequencies, ref, levels(1.2), {{100, -200, -40}});
}

TEST_F(DeckSoundTest, TheBankBlendMixesDryAndWetByTheLevel) {
  BassStream& d = makeToneDeck({440, 3000});
  float wet = -0.5f;
  ASSERT_TRUE(core().channelSetDSP(d.deckMixer(), &gainDsp, &wet, 1000));
  test::Capture in(kDeckEqRate), out(kDeckEqRate);
  ASSERT_TRUE(core().channelSetDSP(d.deckMixer(), &test::Capture::proc, &in, 1002));
  ASSERT_TRUE(core().channelSetDSP(d.deckMixer(), &test::Capture::proc, &out, 998));
  const struct {
    float level, factor;  // out = factor x in, exactly
  } rows[] = {{0.0f, 1.0f}, {1.0f, -0.5f}, {0.5f, 0.25f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    emitted.clear();
    d.setEffectBankLevel(0, row.level);
    EXPECT_EQ(d.effectBankLevel(0), row.level);
    ASSERT_EQ(of(AUDIO_EFFECT_BANK_LEVELS).size(), 1u);
    const auto status =
        of(AUDIO_EFFECT_BANK_LEVELS)[0].value.value<AUDIOEffectBankActivationStatus>();
    EXPECT_EQ(status.level[0], row.level);
    EXPECT_TRUE(status.active[0]);
    EXPECT_FALSE(status.active[1]);
    in.size = 0;
    out.size = 0;
    render(4096);
    ASSERT_EQ(in.size.load(), out.size.load());
    ASSERT_GT(in.size.load(), 4096u);
    for (size_t i = 0; i < in.size.load(); ++i)
      ASSERT_EQ(out.data[i], row.factor * in.data[i]) << i;
  }
}

TEST_F(DeckSoundTest, WithoutTheDescriptionsTheDeckPlaysOnAndItsValuesFollow) {
  // The compiled-in descriptions taken away for this deck.
  dropDescriptions();
  BassStream& d = makeToneDeck({30, 1000});
  restoreDescriptions();
  EXPECT_FALSE(d.postFilter());
  EXPECT_FALSE(d.passFilter(false) || d.passFilter(true));
  for (int band = 0; band < 3; ++band) {
    ASSERT_TRUE(d.eqEffect(band));
    EXPECT_TRUE(d.eqEffect(band)->filters().isEmpty());
  }
  const std::vector<double> before = levels();
  emitted.clear();
  EXPECT_TRUE(d.setBass(0));
  EXPECT_TRUE(d.setPassFilterAmount(-0.8f));
  EXPECT_TRUE(d.togglePassFilter());
  EXPECT_TRUE(d.killMid(true));
  EXPECT_EQ(ids(), (std::vector<int>{AUDIO_EQ_BASS, AUDIO_FILTER_AMOUNT, AUDIO_FILTER_ON,
                                     AUDIO_KILL_MID}));
  // The knobs and the filter change nothing audible; the kill still cuts.
  check(source.frequencies, before, levels(1.2), {{30, -0.5, 0.5}, {1000, -200, -35}});
}

TEST(DeckBankBlend, ABlockLongerThanTheDryBufferIsBlendedOverItsCapturedPart) {
  BassStream::BankBlend blend;
  blend.count = 64;
  blend.dry = std::make_unique<float[]>(blend.count);
  blend.level = 0.5f;
  std::vector<float> block(2 * blend.count, 2.0f);
  BassStream::dryCaptureDsp(0, 0, block.data(), uint32_t(block.size() * 4), &blend);
  for (float& v : block) v = 4.0f;  // the bank's effects
  BassStream::blendDsp(0, 0, block.data(), uint32_t(block.size() * 4), &blend);
  for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], i < blend.count ? 3.0f : 4.0f);
}

TEST_F(DeckSoundTest, BankLevelLimits) {
  BassStream& d = makeToneDeck({1000});
  const struct {
    float level, a, b, expect;
    bool emits;
  } rows[] = {{0.5f, 0.6f, 0.9f, 0.6f, true},
              {0.5f, 0.9f, 0.6f, 0.6f, true},
              {0.5f, 0.2f, 0.8f, 0.5f, false},
              {0.9f, 0.0f, 0.3f, 0.3f, true}};
  for (const auto& r : rows) {
    d.setEffectBankLevel(1, r.level);
    emitted.clear();
    d.setEffectBankLevelLimits(1, r.a, r.b);
    EXPECT_FLOAT_EQ(d.effectBankLevel(1), r.expect);
    EXPECT_EQ(of(AUDIO_EFFECT_BANK_LEVELS).size(), r.emits ? 1u : 0u);
  }
}

TEST_F(DeckSoundTest, ThePostFilterKeepsTheDeckUnderItsCeiling) {
  BassStream& d = makeToneDeck({60, 150, 440});
  source.level = 1.5f;
  ASSERT_TRUE(d.postFilter());
  test::Capture after(4 * kDeckEqRate);
  render(int64_t(1.2 * kDeckEqRate));  // the effect fades in after it is attached
  ASSERT_TRUE(core().channelSetDSP(d.deckMixer(), &test::Capture::proc, &after, -6));
  render(kDeckEqRate);
  const float ceiling = std::pow(10.0f, -0.1f / 20.0f);
  float peak = 0.0f;
  for (size_t i = 0; i < after.size.load(); ++i) peak = std::max(peak, std::fabs(after.data[i]));
  EXPECT_LE(peak, ceiling * 1.0001f);
  EXPECT_GT(peak, 0.5f);
}

// A render stalled inside one of the deck mixer's hooks (a device thread
// stopped mid-callback) past the wait that frees the mixer: the deck goes
// without waiting for it, and what the hook reads stays until the render
// has returned (AddressSanitizer: freed under it before).
class StalledDeckTest : public DeckSoundTest {
 protected:
  void SetUp() override {
    stalledHooks = true;
    DeckSoundTest::SetUp();
  }
};

TEST_F(StalledDeckTest, ADeckFreedUnderARenderStalledInItsMixersHooks) {
  struct Case {
    const char* hook;
    int priority;
  };
  for (const Case& c : {Case{"gain ramp", BassStream::kVolumeDspPriority},
                        Case{"bank blend's dry capture", BassStream::effectPriority(0) + 1001},
                        Case{"post filter", -5}, Case{"pass filter", 100}}) {
    SCOPED_TRACE(c.hook);
    makeToneDeck({440.0});
    test::StalledHooks::arm(c.priority);
    EXPECT_TRUE(test::StalledHooks::tearDownUnder(
        [&] {
          std::vector<float> block(2 * 256);
          core().nullDeviceRender(block.data(), 256);
        },
        [&] { deck.reset(); }));
    core().streamFree(tones);
    tones = 0;
  }
}

}  // namespace
}  // namespace dj::audio
