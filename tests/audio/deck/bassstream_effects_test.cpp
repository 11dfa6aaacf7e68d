// The deck's two effect banks: a mirror of every effect of the list per
// bank, switching, parameters and limits, removals that keep the order a
// permutation, and what the banks do to the sound at the master of the null
// device.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QPointer>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/folders.h"
#include "audio/effects/caudioeffectvst.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterphaser.h"
#include "audio/effects/zpfilterprameq.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/platform/sound/lv2fixture.h"

namespace dj::audio {
namespace {

constexpr uint32_t kEffectsRate = 48000;

// A decoding stream of a 440 Hz sine, plugged into the deck mixer in place
// of a track; silent from `stopAt` on.
struct Tone {
  uint64_t frame = 0;
  uint64_t stopAt = UINT64_MAX;
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
    auto& t = *static_cast<Tone*>(user);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 8; ++i, ++t.frame) {
      const float v = t.frame < t.stopAt ? 0.2f * float(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                                 double(t.frame) / kEffectsRate))
                                         : 0.0f;
      out[2 * i] = out[2 * i + 1] = v;
    }
    return length;
  }
};

// A list effect made from the preset of that name, renamed.
CAudioEffectZPEffect* customFrom(const QString& preset, const QString& name) {
  QFile file(QStringLiteral(":/config/fx.xml"));
  QDomDocument d;
  if (!file.open(QIODevice::ReadOnly) || !d.setContent(&file)) return nullptr;
  for (QDomElement e = d.documentElement().firstChildElement(); !e.isNull();
       e = e.nextSiblingElement()) {
    if (e.attribute(QStringLiteral("name")) != preset) continue;
    auto* effect = new CAudioEffectZPEffect(0);
    effect->loadFromXml(e, false);
    effect->setName(name);
    return effect;
  }
  return nullptr;
}

// The given test bundles linked into the program's plug-in folder for the
// life of this object.
struct LinkedPlugins {
  const std::string folder = common::plugin_effects_folder().toStdString();
  bool linked;
  explicit LinkedPlugins(const std::vector<std::string>& bundles)
      : linked(test::linkLv2Bundles(folder, bundles)) {}
  ~LinkedPlugins() { std::filesystem::remove_all(folder); }  // the links, not their bundles
};

class DeckBanksTest : public DeckTest {
 protected:
  void TearDown() override {
    if (tone) core().streamFree(tone);
    deck.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DeckTest::TearDown();
  }
  // Deck 1 on the null device with the list's effects; bank 1 is on, bank
  // 2 off, both bank levels 1.
  BassStream& makeBankDeck(bool withTone) {
    deck.reset();
    BassStream& d = makeDeck(kEffectsRate);
    d.connectEffectList(&list);
    for (int b = 0; b < 2; ++b) {
      QVector<int> order;
      for (int i = 0; i < d.effectCount(b); ++i) order << i;
      d.setEffectOrder(b, order);
      d.setEffectBankLevel(b, 1.0f);
    }
    if (withTone) {
      source = Tone{};
      tone = core().streamCreate(kEffectsRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, &Tone::proc,
                                 &source);
      EXPECT_TRUE(mix().mixerStreamAddChannel(d.deckMixer(), tone, 0));
      d.play();
    }
    emitted.clear();
    return d;
  }
  int entryNamed(const BassStream& d, int bank, const QString& name) const {
    const auto& entries = d.effectBank(bank).entries;
    for (int i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return i;
    return -1;
  }
  CAudioEffectZPEffect* mirror(const BassStream& d, int bank, int entry) const {
    return qobject_cast<CAudioEffectZPEffect*>(d.effectBank(bank).entries[entry].effect);
  }
  std::vector<AUDIOEffects> lists(int bank) const {
    std::vector<AUDIOEffects> out;
    for (const Emitted& e : emitted)
      if (e.id == AUDIO_EFFECT_LIST && e.channel == bank + 1)
        out.push_back(e.value.value<AUDIOEffects>());
    return out;
  }
  static double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<size_t>(to - from, 1)));
  }

  EffectConfig list;
  Tone source;
  uint32_t tone = 0;
};

TEST_F(DeckBanksTest, BothBanksMirrorTheListWithIdsInOrder) {
  BassStream& d = makeBankDeck(false);
  ASSERT_EQ(list.count(), 13);
  EXPECT_EQ(d.pluginCount(), 0);
  for (int b = 0; b < 2; ++b) {
    const auto& entries = d.effectBank(b).entries;
    ASSERT_EQ(entries.size(), 13);
    for (int i = 0; i < 13; ++i) {
      EXPECT_EQ(entries[i].id, i);
      EXPECT_EQ(entries[i].name, list.effectAt(i)->getName());
      EXPECT_FALSE(entries[i].active);
      CAudioEffectZPEffect* m = mirror(d, b, i);
      ASSERT_TRUE(m);
      EXPECT_TRUE(m->isMirror());
      EXPECT_NE(m, list.effectAt(i));
      EXPECT_EQ(m->priority(), BassStream::effectPriority(b));
      EXPECT_EQ(m->channel(), d.deckMixer()) << "attached to the deck mixer";
      EXPECT_EQ(entries[i].params[0].current, m->getParamDefault(0));
    }
  }
  // The whole-state report: status, both lists, levels, in that order.
  d.sendAllProperties();
  QStringList banks;
  for (const Emitted& e : emitted) {
    if (e.id == AUDIO_EFFECT_BANK_STATUS || e.id == AUDIO_EFFECT_BANK_LEVELS ||
        e.id == AUDIO_EFFECT_LIST)
      banks << QString("%1@%2").arg(e.id).arg(e.channel);
  }
  EXPECT_EQ(banks, (QStringList{"99@1", "44@1", "44@2", "100@1"}));
  ASSERT_EQ(lists(0).size(), 1u);
  EXPECT_EQ(lists(0).front().effects.size(), 13);
  EXPECT_EQ(lists(0).front().order, d.effectOrder(0));
}

TEST_F(DeckBanksTest, SwitchingUsesTheSelectionOrTheOrderPosition) {
  BassStream& d = makeBankDeck(false);
  d.setEffectOrder(0, {5, 7, 3, 0, 1, 2, 4, 6, 8, 9, 10, 11, 12});
  d.setSelectedEffect(4);
  EXPECT_TRUE(d.setEffectActive(0, true, 0));
  EXPECT_TRUE(d.isEffectActive(4, 0));
  EXPECT_TRUE(mirror(d, 0, 4)->isActive());
  EXPECT_EQ(d.selectedEffect(), 4);

  EXPECT_TRUE(d.setEffectActive(3, true, 0));  // position 2 holds entry 3
  EXPECT_TRUE(d.isEffectActive(3, 0));
  EXPECT_TRUE(mirror(d, 0, 3)->isActive());
  EXPECT_EQ(d.selectedEffect(), 3);

  EXPECT_TRUE(d.setEffectActive(1, false, 0));  // position 0: entry 5, never on
  EXPECT_EQ(d.selectedEffect(), 5);
  EXPECT_TRUE(d.isEffectActive(3, 0));

  EXPECT_FALSE(d.setEffectActive(1, true, 2)) << "no third bank";
  d.setSelectedEffect(40);
  EXPECT_FALSE(d.setEffectActive(0, true, 0)) << "a selection outside the bank";
}

TEST_F(DeckBanksTest, AnInactiveBankOnlyMarksUntilItIsSwitchedOn) {
  BassStream& d = makeBankDeck(false);
  ASSERT_FALSE(d.isEffectBankActive(1));
  EXPECT_TRUE(d.setEffectActive(2, true, 1));
  EXPECT_TRUE(d.isEffectActive(1, 1));
  EXPECT_FALSE(mirror(d, 1, 1)->isActive());

  d.toggleEffectBank(1);
  EXPECT_TRUE(mirror(d, 1, 1)->isActive());
  EXPECT_FALSE(mirror(d, 1, 0)->isActive());
  ASSERT_EQ(ids(), std::vector<int>{AUDIO_EFFECT_BANK_STATUS});
  const auto status = emitted.back().value.value<AUDIOEffectBankActivationStatus>();
  EXPECT_EQ(status.active, (std::array<bool, 2>{true, true}));

  // Off again and on again: the effect that was on comes back.
  d.toggleEffectBank(1);
  EXPECT_FALSE(mirror(d, 1, 1)->isActive());
  EXPECT_TRUE(d.isEffectActive(1, 1));
  d.toggleEffectBank(1);
  EXPECT_TRUE(mirror(d, 1, 1)->isActive());
}

TEST_F(DeckBanksTest, ParametersAndLimits) {
  BassStream& d = makeBankDeck(false);
  const control_param p = *d.effectParam(2, 0, 0);
  ASSERT_NE(p.min, p.max);
  const float at20000 = float(steps_to_value(20000, p.min, p.max));
  ASSERT_TRUE(d.setEffectParam(2, 0, at20000, 0));
  EXPECT_NEAR(d.effectBank(0).entries[2].knobs[0].position, 20000.0, 0.01);
  EXPECT_FLOAT_EQ(mirror(d, 0, 2)->getParam(0), at20000);

  // Limits that hold the position change nothing.
  EXPECT_FALSE(d.setEffectParamLimits(2, 0, 0, 32766, 0));
  EXPECT_FALSE(d.setEffectParamLimits(2, 0, 25000, 10000, 0));
  // 0..16383: the position moves to 16383, the value to the middle.
  ASSERT_TRUE(d.setEffectParamLimits(2, 0, 16383, 0, 0));
  EXPECT_NEAR(d.effectBank(0).entries[2].knobs[0].position, 16383.0, 0.01);
  EXPECT_NEAR(d.effectParam(2, 0, 0)->current, (p.min + p.max) / 2.0,
              std::abs(p.max - p.min) * 1e-6);

  // Entries, parameters and numbers outside the bank are refused.
  for (auto [entry, k] : {std::pair{-1, 0}, {13, 0}, {0, -1}, {0, 6}}) {
    EXPECT_FALSE(d.setEffectParam(entry, k, 0.5f, 0)) << entry << " " << k;
    EXPECT_FALSE(d.setEffectParamLimits(entry, k, 0, 1, 0)) << entry << " " << k;
  }
  EXPECT_FALSE(d.setEffectParam(0, 0, 0.5f, 2));
  EXPECT_FALSE(d.setEffectParam(0, 0, NAN, 0));
  EXPECT_FALSE(d.setEffectParamLimits(2, 0, NAN, 0, 0));
  EXPECT_FALSE(d.setEffectParamLimits(2, 0, 0, INFINITY, 0));

  // Levels: non-finite ignored, others clamped.
  d.setEffectBankLevel(0, 0.25f);
  d.setEffectBankLevel(0, NAN);
  d.setEffectBankLevel(0, INFINITY);
  EXPECT_EQ(d.effectBankLevel(0), 0.25f);
  d.setEffectBankLevel(0, 7.0f);
  EXPECT_EQ(d.effectBankLevel(0), 1.0f);
  d.setEffectBankLevelLimits(0, NAN, 0.5f);
  EXPECT_EQ(d.effectBankLevel(0), 1.0f);
  d.setEffectBankLevelLimits(0, 0.5f, 0.1f);
  EXPECT_EQ(d.effectBankLevel(0), 0.5f);
}

TEST_F(DeckBanksTest, RemovingACustomEffectRepairsBothDecksBanks) {
  BassStream& d1 = makeBankDeck(false);
  std::vector<Emitted> second;  // outlives the deck, which reports as it goes
  BassStream d2(2, nullptr);
  d2.connectEffectList(&list);
  QObject::connect(&d2, &BassStream::stream_property_changed, &d2,
                   [&](AUDIOEnum id, int channel, QVariant value) {
                     second.push_back({int(id), channel, value});
                   });
  CAudioEffectZPEffect* custom = customFrom(QStringLiteral("Reverb"), QStringLiteral("Mine"));
  ASSERT_TRUE(custom);
  list.addCustomEffect(custom);
  list.addCustomEffect(customFrom(QStringLiteral("Flanger"), QStringLiteral("Other")));
  for (BassStream* d : {&d1, &d2}) {
    for (int b = 0; b < 2; ++b) {
      ASSERT_EQ(d->effectCount(b), 15);
      EXPECT_EQ(d->effectBank(b).entries[13].name, "Mine");
      EXPECT_EQ(d->effectBank(b).entries[13].id, 13);
      EXPECT_EQ(d->effectBank(b).entries[14].id, 14);
    }
  }
  // Entry 13 in slots 0 and 3 of bank 1's order, entry 14 in slot 1.
  QVector<int> order{13, 14, 0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  d1.setEffectOrder(0, order);
  d1.setEffectOrder(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  d2.setEffectOrder(0, order);
  d1.setSelectedEffect(13);
  d2.setSelectedEffect(14);
  QPointer<CAudioEffectZPEffect> gone = mirror(d1, 0, 13);
  emitted.clear();
  second.clear();

  list.removeCustomEffect(list.indexOfName("Mine"));
  for (BassStream* d : {&d1, &d2}) {
    for (int b = 0; b < 2; ++b) {
      ASSERT_EQ(d->effectCount(b), 14);
      EXPECT_EQ(d->effectBank(b).entries[13].name, "Other");
      EXPECT_EQ(d->effectBank(b).entries[13].id, 14) << "ids stay as given";
    }
  }
  EXPECT_EQ(d1.effectOrder(0), (QVector<int>{13, 0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(d1.effectOrder(1), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(d1.selectedEffect(), 13) << "the removed selection takes the first order entry";
  EXPECT_EQ(d2.selectedEffect(), 13) << "a selection above the removed entry moves down";
  // Each deck resends both lists.
  EXPECT_EQ(lists(0).size(), 1u);
  EXPECT_EQ(lists(1).size(), 1u);
  EXPECT_EQ(lists(0).front().order, d1.effectOrder(0));
  int resent = 0;
  for (const Emitted& e : second) resent += e.id == AUDIO_EFFECT_LIST;
  EXPECT_EQ(resent, 2);

  // The mirror is deleted in its own thread, once that thread gets to it.
  EXPECT_TRUE(gone);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(gone);

  // An edit renames the mirror in both banks.
  list.effectAt(13)->setName("Renamed");
  list.editCustomEffect(13);
  EXPECT_EQ(d2.effectBank(1).entries[13].name, "Renamed");
  EXPECT_EQ(mirror(d2, 1, 13)->getName(), "Renamed");
}

TEST_F(DeckBanksTest, RemovalRepairMatchesTheWorkedExample) {
  BassStream& d = makeBankDeck(false);
  // Four list effects, the first custom; the banks then hold 13 + 4.
  list.addCustomEffect(customFrom(QStringLiteral("Reverb"), QStringLiteral("A")));
  list.addCustomEffect(customFrom(QStringLiteral("Reverb"), QStringLiteral("B")));
  list.addCustomEffect(customFrom(QStringLiteral("Reverb"), QStringLiteral("C")));
  // Relative to entry 13: [2, 0, 1, 3] without entry 0 gives [1, 0, 2].
  d.setEffectOrder(0, {15, 13, 14, 16});
  list.removeCustomEffect(list.indexOfName("A"));
  EXPECT_EQ(d.effectOrder(0), (QVector<int>{14, 13, 15}));
}

// ---- the sound -------------------------------------------------------------

TEST_F(DeckBanksTest, ThePhaserMirrorFollowsTheDecksTempo) {
  BassStream& d = makeBankDeck(true);
  const int phaser = entryNamed(d, 0, QStringLiteral("Phaser"));
  ASSERT_GE(phaser, 0);
  ZPFilterPhaser* kit = nullptr;
  for (ZPFilterBase* f : mirror(d, 0, phaser)->filters())
    if (auto* p = qobject_cast<ZPFilterPhaser*>(f)) kit = p;
  ASSERT_TRUE(kit);
  d.setSelectedEffect(phaser);
  ASSERT_TRUE(d.setEffectActive(0, true, 0));
  // Knob 1 picks the row of bars the sweep follows: 350 of 1000 is "2 bars".
  ASSERT_TRUE(d.setEffectParam(phaser, 0, 350.0f, 0));
  ASSERT_TRUE(d.setTrackBpm(120.0));
  render(4096);
  ASSERT_EQ(kit->tempoRow(), 3);
  EXPECT_FLOAT_EQ(kit->getParam(1), 0.25f);
  ASSERT_TRUE(d.setTrackBpm(90.0));
  render(512);
  EXPECT_FLOAT_EQ(kit->getParam(1), 0.1875f);
}

TEST_F(DeckBanksTest, AtLevelZeroABankLeavesTheMasterBitIdentical) {
  // The reference: the same tone without any effect.
  makeBankDeck(true);
  const std::vector<float> dry = render(kEffectsRate / 2);
  core().streamFree(tone);
  tone = 0;

  struct Case {
    const char* name;
    int bank;  // where "Reverb" runs
    std::array<float, 2> levels;
    bool dryExpected;
  };
  for (const Case& c : {Case{"bank 1 at level 0", 0, {0.0f, 1.0f}, true},
                        Case{"bank 2 at level 0", 1, {1.0f, 0.0f}, true},
                        Case{"bank 2 heard", 1, {1.0f, 1.0f}, false}}) {
    SCOPED_TRACE(c.name);
    BassStream& d = makeBankDeck(true);
    if (!d.isEffectBankActive(c.bank)) d.toggleEffectBank(c.bank);
    d.setEffectBankLevel(0, c.levels[0]);
    d.setEffectBankLevel(1, c.levels[1]);
    d.setSelectedEffect(entryNamed(d, c.bank, QStringLiteral("Reverb")));
    ASSERT_TRUE(d.setEffectActive(0, true, unsigned(c.bank)));
    const std::vector<float> out = render(kEffectsRate / 2);
    ASSERT_EQ(out.size(), dry.size());
    const bool same = std::memcmp(out.data(), dry.data(), out.size() * sizeof(float)) == 0;
    EXPECT_EQ(same, c.dryExpected);
    core().streamFree(tone);
    tone = 0;
  }
}

TEST_F(DeckBanksTest, ACustomEffectAddedWhilePlayingIsHeard) {
  BassStream& d = makeBankDeck(true);
  source.stopAt = kEffectsRate / 2;
  list.addCustomEffect(customFrom(QStringLiteral("Reverb"), QStringLiteral("Late")));
  ASSERT_EQ(d.effectCount(0), 14);
  ASSERT_EQ(d.effectCount(1), 14);
  d.setSelectedEffect(13);
  ASSERT_TRUE(d.setEffectActive(0, true, 0));
  // The tone stops at half a second; the reverb's tail outlasts it.
  const std::vector<float> out = render(kEffectsRate);
  EXPECT_GT(rms(out, size_t(kEffectsRate * 0.6) * 2, size_t(kEffectsRate * 0.8) * 2), 1e-4);
}

// Both banks hold a mirror of every list effect, and a new effect is always
// on: the deck runs it once (in bank 1), not once per bank. A +12 dB peak on
// the tone raised it by 24 dB when both mirrors ran it.
TEST_F(DeckBanksTest, AnAlwaysOnEffectRunsOnceOnADeck) {
  makeBankDeck(true);
  const std::vector<float> dry = render(kEffectsRate / 4);
  auto* effect = new CAudioEffectZPEffect(0);
  ASSERT_TRUE(effect->isAllwayEnabled());
  effect->setOnTransitionTime(0);
  auto* eq = new ZPFilterPramEQ(float(kEffectsRate), 2);
  eq->setEqType(9);  // peak
  eq->setParam(0, 440.0f);
  eq->setParam(1, 2.0f);
  eq->setParam(2, 12.0f);
  effect->addFilter(eq);
  list.addCustomEffect(effect);
  BassStream& d = makeBankDeck(true);
  const int entry = d.effectCount(0) - 1;
  ASSERT_TRUE(mirror(d, 0, entry)->isAllwayEnabled() && mirror(d, 1, entry)->isAllwayEnabled());
  const std::vector<float> out = render(kEffectsRate / 4);
  ASSERT_EQ(out.size(), dry.size());
  // Past the filter's settling, the second half of both renders.
  const size_t half = out.size() / 2;
  EXPECT_NEAR(20.0 * std::log10(rms(out, half, out.size()) / rms(dry, half, dry.size())), 12.0,
              0.5);
}

// The plug-ins of the program's plug-in folder come first in both banks,
// once each, as entries of id 9 named after the plug-in, and the list's
// effects follow them. A plug-in switched on in bank 2 runs inside bank 2's
// blend: at that bank's level 0 the master is the dry tone. One that does
// not declare itself real-time safe (swh's amp and delay) is listed as such
// but never loaded: it cannot be switched on and the master stays dry.
TEST_F(DeckBanksTest, PlugInsComeFirstInBothBanksAndRunInsideTheirBank) {
  const LinkedPlugins plugins({test::kDelayBundle, test::kAmpBundle, ORVATO_TEST_LV2_PROBE});
  ASSERT_TRUE(plugins.linked);

  makeBankDeck(true);
  const std::vector<float> dry = render(kEffectsRate / 2);
  core().streamFree(tone);
  tone = 0;

  for (const float bank2Level : {0.0f, 1.0f}) {
    SCOPED_TRACE(bank2Level);
    BassStream& d = makeBankDeck(true);
    EXPECT_EQ(d.pluginCount(), 3);
    for (int b = 0; b < 2; ++b) {
      const auto& entries = d.effectBank(b).entries;
      ASSERT_EQ(entries.size(), 16);
      // Bundles in name order: amp-swh, lcr_delay-swh, probe.
      EXPECT_EQ(entries[0].name, "Simple amplifier (not real-time safe)");
      EXPECT_EQ(entries[1].name, "L/C/R Delay (not real-time safe)");
      EXPECT_EQ(entries[2].name, "Probe");
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].id, 9);
        auto* plugin = qobject_cast<CAudioEffectVST*>(entries[i].effect);
        ASSERT_TRUE(plugin);
        EXPECT_EQ(plugin->isRefused(), i < 2);
        EXPECT_EQ(plugin->handle() != 0, i == 2);
      }
      for (int i = 3; i < 16; ++i) {
        EXPECT_EQ(entries[i].id, i);
        EXPECT_EQ(entries[i].name, list.effectAt(i - 3)->getName());
      }
    }
    if (!d.isEffectBankActive(1)) d.toggleEffectBank(1);
    d.setEffectBankLevel(0, 1.0f);
    d.setEffectBankLevel(1, bank2Level);
    for (const int refused : {0, 1}) {
      d.setSelectedEffect(refused);
      EXPECT_FALSE(d.setEffectActive(0, true, 1u));
    }
    d.setSelectedEffect(2);
    // The probe's level: 0.01 to 100 on a logarithmic scale, 2 (+6 dB).
    ASSERT_TRUE(d.setEffectParam(2, 0, float(std::log10(200.0) / 4.0), 1));
    ASSERT_TRUE(d.setEffectActive(0, true, 1u));
    const std::vector<float> out = render(kEffectsRate / 2);
    ASSERT_EQ(out.size(), dry.size());
    const bool same = std::memcmp(out.data(), dry.data(), out.size() * sizeof(float)) == 0;
    EXPECT_EQ(same, bank2Level == 0.0f);
    if (bank2Level > 0.0f) {
      // The probe scales its left channel only (the tone is the same on both).
      EXPECT_NEAR(rms(out, 0, out.size()), std::sqrt(2.5) * rms(dry, 0, dry.size()), 0.01);
    }
    core().streamFree(tone);
    tone = 0;
  }
}

// The decks share one scan of the plug-in folder: a second deck probes
// nothing and makes only its own instance per bank. The plugin module
// numbers its instances in order, so the handles used while the second deck
// is made count the instances it made. Bound anew, the sound layer has
// forgotten what the scan loaded: the next deck scans again.
TEST_F(DeckBanksTest, DecksScanAndProbeThePlugInFolderOncePerBinding) {
  // The amp is refused (no instance), the probe made.
  const LinkedPlugins plugins({test::kAmpBundle, ORVATO_TEST_LV2_PROBE});
  ASSERT_TRUE(plugins.linked);
  auto nextHandle = [] {
    const uint32_t handle = snd::plugin().pluginChannelSetDSP(0, test::kAmpUri, 0);
    EXPECT_TRUE(snd::plugin().pluginChannelRemoveDSP(0, handle));
    return handle;
  };
  {
    BassStream first(1, nullptr);
    ASSERT_EQ(first.pluginCount(), 2);
    const uint32_t before = nextHandle();
    BassStream second(2, nullptr);
    EXPECT_EQ(second.pluginCount(), 2);
    EXPECT_EQ(nextHandle() - before - 1, 2u);
  }
  snd::unbindModules();
  ASSERT_TRUE(snd::bindLinkedModules());
  BassStream third(1, nullptr);
  ASSERT_EQ(third.pluginCount(), 2);
  auto* probe = qobject_cast<CAudioEffectVST*>(third.effectBank(0).entries[1].effect);
  ASSERT_TRUE(probe);
  EXPECT_NE(probe->handle(), 0u);
}

}  // namespace
}  // namespace dj::audio
