/*
 * Loads effect descriptions from XML and checks what they turn into: names, times and priorities,
 * the filters built, parameter values, rendered sound, and the XML they save back to. Preset tests
 * go through EffectConfig, which is given no path for the program's own list or the path of a file
 * the test has just written. The other tests hand an element straight to an effect or a filter,
 * taken from an inline string or from eq.xml. The fixture sets the output rate and empties the
 * list of answered message boxes before each test, since load errors are checked through that
 * list.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterprameq.h"
#include "tests/support/hostilexml.h"
#include "tests/support/testenv.h"

using dj::audio::CAudioEffectZPEffect;
using dj::audio::EffectConfig;
using dj::audio::ZPFilterBase;
using dj::audio::ZPFilterPramEQ;

namespace {

class EffectDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sweep test makes its tone for 48000 Hz and the parametric EQs below are built for the
    // same rate, so the published rate has to agree with them.
    dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
    dj::test::clearAnsweredBoxes();
  }
  // Parses into the caller's document, replacing what it held, so an element from an earlier call
  // should not be used after the next one. EXPECT is used because gtest's ASSERT needs a void
  // function: a parse error is recorded and the test goes on.
  static QDomElement parse(QDomDocument& document, const QByteArray& xml) {
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
  }
  // The "effect" named `name` of an "eq" variant of eq.xml.
  static QDomElement eqEffect(QDomDocument& document, const QString& variant, const QString& name) {
    QFile file(":/config/eq.xml");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(document.setContent(&file));
    for (QDomElement eq = document.documentElement().firstChildElement("eq"); !eq.isNull();
         eq = eq.nextSiblingElement("eq")) {
      if (eq.attribute("name") != variant) continue;
      for (QDomElement e = eq.firstChildElement("effect"); !e.isNull();
           e = e.nextSiblingElement("effect"))
        if (e.attribute("name") == name) return e;
    }
    // A null element when the variant or the effect is not found; no failure is recorded here, so
    // it shows only in the caller's checks.
    return {};
  }
  // saveToXml adds the effect under the element it is given, so a root is made first. The effect
  // is then the root's "effect" child, which is where the save and load test looks for it.
  static QString saved(const CAudioEffectZPEffect& effect) {
    QDomDocument document;
    QDomElement root = document.createElement("effects");
    document.appendChild(root);
    effect.saveToXml(root);
    return document.toString();
  }
};

// A row's position is the effect's index in the list, so moving a preset breaks this test even if
// its values stay the same.
TEST_F(EffectDescriptions, ThePresetsInOrder) {
  EffectConfig config;
  struct Row {
    const char* name;
    int priority, on, off;
    bool smooth;
    QStringList filters;  // the built classes only
  } rows[] = {
      {"Flanger", 0, 10, 100, false, {"ChorusFlanger", "ChorusFlanger"}},
      {"Phaser", 0, 10, 100, false, {"Phaser"}},
      {"PeakFilter", 0, 10, 100, true, {"ParamEQ", "Dynamics"}},
      {"Reverb", 0, 5, 5500, false, {"Reverb"}},
      {"Bitcrusher", 0, 5, 200, false, {"BitCrush", "ParamEQ"}},
      {"Chorus", 0, 5, 100, false, {"ChorusFlanger", "ChorusFlanger"}},
      {"LPFilter", 0, 1, 150, false, {"ParamEQ"}},
      {"HPFilter", 1, 1, 150, false, {"ParamEQ"}},
      {"Delay", 0, 100, 100, true, {"Delay"}},
      {"Resonator", 0, 1000, 1000, true, {"Resonance", "AGC"}},
      {"MEGAVOX ", 0, 1000, 1000, false, {"ParamEQ", "Reverb", "Dynamics"}},
      {"PHONEVOX", 0, 1000, 1000, true, {"ParamEQ", "ParamEQ", "ParamEQ", "Dynamics"}},
      {"No Effect", 0, 1000, 1000, false, {}},
  };
  ASSERT_EQ(config.count(), 13);
  // No box was answered, so the built-in list loaded without reporting an error.
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  for (int i = 0; i < 13; ++i) {
    const Row& r = rows[i];
    CAudioEffectZPEffect* e = config.effectAt(i);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getName(), r.name);
    EXPECT_EQ(e->priority(), r.priority) << r.name;
    EXPECT_EQ(e->getOnTransitionTime(), r.on) << r.name;
    EXPECT_EQ(e->getOffTransitionTime(), r.off) << r.name;
    EXPECT_EQ(e->isSmoothingEnabled(), r.smooth) << r.name;
    EXPECT_FALSE(e->isAllwayEnabled()) << r.name;
    EXPECT_FALSE(e->isHidden()) << r.name;
    QStringList names;
    for (ZPFilterBase* f : e->filters()) names << f->name();
    EXPECT_EQ(names, r.filters) << r.name;
  }
  // The trailing space belongs to the name, and the lookup is exact: without it the result is -1.
  EXPECT_EQ(config.indexOfName("MEGAVOX "), 10);
  EXPECT_EQ(config.indexOfName("MEGAVOX"), -1);
  EXPECT_EQ(config.effectAt(13), nullptr);
  EXPECT_EQ(config.effectAt(-1), nullptr);
  EXPECT_EQ(config.effectNames().size(), 13);
}

TEST_F(EffectDescriptions, LPFilterKnob) {
  EffectConfig config;
  CAudioEffectZPEffect* lp = config.effectAt(config.indexOfName("LPFilter"));
  ASSERT_TRUE(lp);
  ZPFilterBase* eq = lp->filters().value(0);
  ASSERT_TRUE(eq);
  // The cutoff falls as the knob rises from 0 to 1000. Halfway gives 1000 Hz, where a straight
  // line from 6000 to 60 would give 3030 Hz, so the middle value pins the shape of the curve and
  // not just its ends.
  for (auto [knob, hz] : {std::pair{0.0f, 6000.0f}, {500.0f, 1000.0f}, {1000.0f, 60.0f}}) {
    eq->applyKnob(0, knob);
    EXPECT_FLOAT_EQ(eq->getParam(0), hz) << knob;
  }
}

// A knob swept on a gliding filter sounds the same whether the glide steps
// per frame (blocks of one frame) or once per piece of a long block: on the
// deck EQ the difference stays 60 dB under the tone.
TEST_F(EffectDescriptions, AGlidingSweepMatchesTheStepPerFrameResult) {
  struct Row {
    const char* what;
    // Returns the effect to render. One taken from the config belongs to the config; one made on
    // the spot is put in the last argument, which keeps it alive until the render is over.
    std::function<CAudioEffectZPEffect*(EffectConfig&, QDomDocument&,
                                        std::unique_ptr<CAudioEffectZPEffect>&)>
        make;
    double hz;
    // Upper limit for the energy of the difference relative to the energy of the reference, in dB:
    // -60 allows one millionth.
    double limitDb;
  } rows[] = {
      {"low pass from 6 kHz to 60 Hz",
       [](EffectConfig& config, QDomDocument&, std::unique_ptr<CAudioEffectZPEffect>&) {
         CAudioEffectZPEffect* lp = config.effectAt(config.indexOfName("LPFilter"));
         // The preset is not always on, so it is switched on here to work on the tone.
         lp->setAllwayEnabled(true);
         lp->setSmoothingEnabled(true);  // a step of 0.01 per frame
         return lp;
       },
       // The resonant cutoff crosses the tone: the kit's own glide redesigns
       // its coefficients every 16 frames here, every frame in the reference.
       1000.0, -45.0},
      {"deck mid EQ from cut to boost",
       [](EffectConfig&, QDomDocument& d, std::unique_ptr<CAudioEffectZPEffect>& owned) {
         owned = std::make_unique<CAudioEffectZPEffect>(0);
         owned->loadFromXml(eqEffect(d, "normal", "MidEQ"), false);
         // Set after the load, because loading sets the factor from the description and would
         // overwrite it.
         owned->setSmoothFactor(0.01f);
         return owned.get();
       },
       1000.0, -60.0},
  };
  constexpr int kFrames = 48000 * 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each call builds its own config, document and effect, so no filter state or glide position
    // passes from one block size to the other.
    auto render = [&](int block) {
      EffectConfig config;
      QDomDocument document;
      std::unique_ptr<CAudioEffectZPEffect> owned;
      CAudioEffectZPEffect* effect = row.make(config, document, owned);
      effect->setParam(0, 0.0f);
      std::vector<float> out(size_t(kFrames) * 2);
      for (int f = 0; f < kFrames; ++f)
        out[size_t(f) * 2] = out[size_t(f) * 2 + 1] =
            float(0.5 * std::sin(2.0 * M_PI * row.hz * f / 48000.0));
      for (int at = 0; at < kFrames; at += block) {
        // The comparison is exact, so the block size must divide 4608 or the knob never moves.
        // Both 1 and 512 do, which turns the knob at the same frame, 96 ms in, in both renders.
        if (at == 512 * 9) effect->setParam(0, 1000.0f);  // a sweep over two seconds
        // Processes in place. The length is in bytes: 512 stereo float frames are 4096, and the
        // last of the long blocks has only 128 frames left.
        CAudioEffectZPEffect::effectDspProc(1, 1, out.data() + size_t(at) * 2,
                                            uint32_t(std::min(block, kFrames - at) * 2 * 4),
                                            effect);
      }
      return out;
    };
    const std::vector<float> perFrame = render(1);
    const std::vector<float> pieces = render(512);
    double error = 0.0, signal = 0.0;
    // Sums over both channels and all three seconds, so the limit applies to the whole sweep and
    // not to its worst moment.
    for (size_t i = 0; i < perFrame.size(); ++i) {
      error += double(perFrame[i] - pieces[i]) * double(perFrame[i] - pieces[i]);
      signal += double(perFrame[i]) * double(perFrame[i]);
    }
    EXPECT_LT(10.0 * std::log10(error / signal), row.limitDb);
  }
}

TEST_F(EffectDescriptions, EffectAttributes) {
  QDomDocument d;
  CAudioEffectZPEffect e(0);
  // Turned on before the load to show that a description without smooth-factor resets it, rather
  // than leaving it as it was.
  e.setSmoothingEnabled(true);
  e.setSmoothFactor(0.5f);
  e.loadFromXml(parse(d, "<effect name='A' transition-time='2' priority='x' always='0'/>"), false);
  EXPECT_EQ(e.getName(), "A");
  EXPECT_FALSE(e.isSmoothingEnabled());  // no smooth-factor: smoothing off
  EXPECT_DOUBLE_EQ(e.getSmoothFactor(), 0.0);
  EXPECT_EQ(e.getOnTransitionTime(), 1000);  // transition-time is not read
  EXPECT_EQ(e.getOffTransitionTime(), 1000);
  EXPECT_EQ(e.priority(), 0);  // "x" is ignored
  EXPECT_FALSE(e.isAllwayEnabled());

  CAudioEffectZPEffect z(0);
  // A smooth-factor of 0 still turns smoothing on: what counts is that a usable value is present.
  // The unusable time "nan" leaves the 1000 in place.
  z.loadFromXml(parse(d, "<effect smooth-factor='0' on-transition-time='nan' hidden='1'/>"), false);
  EXPECT_TRUE(z.isSmoothingEnabled());
  EXPECT_EQ(z.getOnTransitionTime(), 1000);
  EXPECT_TRUE(z.isHidden());

  CAudioEffectZPEffect n(0);
  // An infinite factor counts as none, so smoothing is off.
  n.loadFromXml(parse(d, "<effect smooth-factor='inf'/>"), false);
  EXPECT_FALSE(n.isSmoothingEnabled());
}

TEST_F(EffectDescriptions, UnknownFiltersAndASecondLoad) {
  QDomDocument d;
  CAudioEffectZPEffect e(0);
  // Of these five child nodes only the "ParamEQ" becomes a filter. The unknown name, the comment,
  // the filter without a name and the lower-case "paramEQ" add nothing and do not stop the load.
  e.loadFromXml(parse(d,
                      "<effect name='A'><filter name='Unknown'/><!-- note --><filter/>"
                      "<filter name='ParamEQ' eq-type='1'><paramFC value='300'/></filter>"
                      "<filter name='paramEQ'/></effect>"),
                false);
  ASSERT_EQ(e.filters().size(), 1);
  EXPECT_FLOAT_EQ(e.filters()[0]->getParam(0), 300.0f);
  // A second load changes nothing, not even the attributes.
  e.loadFromXml(parse(d, "<effect name='B' always='0'><filter name='ParamEQ'/></effect>"), false);
  EXPECT_EQ(e.getName(), "A");
  // The first description has no "always" attribute, which leaves the effect always on; the second
  // one's always='0' would have turned that off.
  EXPECT_TRUE(e.isAllwayEnabled());
  EXPECT_EQ(e.filters().size(), 1);
}

TEST_F(EffectDescriptions, ReloadSkipsAndUnskipsTheExtraFilters) {
  QDomDocument normalDoc, lowDoc;
  CAudioEffectZPEffect e(0);
  e.loadFromXml(eqEffect(normalDoc, "normal", "LowEQ"), false);
  ASSERT_EQ(e.filters().size(), 2);
  EXPECT_TRUE(e.isHidden());
  // Compared with the float 0.97f because the factor has only float precision; the double 0.97
  // would differ from it.
  EXPECT_DOUBLE_EQ(e.getSmoothFactor(), 0.97f);
  // This pointer is used across the reloads below, which works because a reload keeps the filter
  // objects and only marks the surplus ones as skipped.
  auto* second = static_cast<ZPFilterPramEQ*>(e.filters()[1]);
  EXPECT_FLOAT_EQ(second->record(2).min, -12.0f);

  // A comment in the element counts for nothing.
  QDomElement low = eqEffect(lowDoc, "low", "LowEQ");
  low.insertBefore(lowDoc.createComment("one section only"), low.firstChild());
  // The "low" variant describes one filter and the effect has two, so the second is skipped and
  // not deleted.
  ASSERT_TRUE(e.reloadFromXml(low, false));
  EXPECT_FALSE(e.filters()[0]->isSkipped());
  EXPECT_TRUE(second->isSkipped());
  EXPECT_FLOAT_EQ(second->record(2).min, -12.0f);  // keeps its values
  EXPECT_EQ(second->eqType(), 6);

  // With two filters described again, the skipped one comes back into use.
  ASSERT_TRUE(e.reloadFromXml(eqEffect(normalDoc, "normal", "LowEQ"), false));
  EXPECT_FALSE(second->isSkipped());

  // An element with more filters than the effect is refused.
  QDomDocument midDoc;
  EXPECT_FALSE(e.reloadFromXml(eqEffect(midDoc, "normal", "MidEQ"), false));
  // The refused reload has not changed the smooth factor.
  EXPECT_DOUBLE_EQ(e.getSmoothFactor(), 0.97f);
}

TEST_F(EffectDescriptions, EveryPresetSurvivesSaveAndLoad) {
  EffectConfig config;
  for (int i = 0; i < config.count(); ++i) {
    const QString first = saved(*config.effectAt(i));
    QDomDocument d;
    ASSERT_TRUE(d.setContent(first));
    // A fresh effect each time, since a second load into a loaded effect changes nothing.
    // Comparing the two saved texts catches any value that is written but not read back the same.
    CAudioEffectZPEffect copy(0);
    copy.loadFromXml(d.documentElement().firstChildElement("effect"), false);
    EXPECT_EQ(saved(copy), first) << config.effectAt(i)->getName().toStdString();
  }
}

TEST_F(EffectDescriptions, ParamEqUsesOnlyItsTypesParameters) {
  QDomDocument d;
  ZPFilterPramEQ eq(48000.0f, 2);
  const float gainBefore = eq.getParam(2);
  QDomElement e = parse(d,
                        "<filter eq-type='1'><paramFC value='500'/><paramQ value='2'/>"
                        "<paramGain value='9'/></filter>");
  eq.loadFromXml(e);
  EXPECT_EQ(eq.eqType(), 1);
  EXPECT_FLOAT_EQ(eq.getParam(0), 500.0f);
  EXPECT_FLOAT_EQ(eq.getParam(1), 2.0f);
  EXPECT_FLOAT_EQ(eq.getParam(2), gainBefore);  // type 1 has no gain

  // Without a usable type nothing is read and the type stays.
  for (const char* xml : {"<filter><paramFC value='700'/></filter>",
                          "<filter eq-type='13'><paramFC value='700'/></filter>",
                          "<filter eq-type='x'><paramFC value='700'/></filter>"}) {
    QDomElement bad = parse(d, xml);
    eq.loadFromXml(bad);
    EXPECT_EQ(eq.eqType(), 1) << xml;
    EXPECT_FLOAT_EQ(eq.getParam(0), 500.0f) << xml;
  }

  struct Row {
    int type;
    QStringList params;
  } rows[] = {{9, {"paramFC", "paramQ", "paramGain"}},
              {0, {"paramFC"}},
              {5, {"paramFC", "paramGain"}},
              {1, {"paramFC", "paramQ"}}};
  for (const Row& r : rows) {
    // setEqType returns 0 when it accepts the type. Saving then writes only the parameters that
    // type uses, in the order FC, Q, gain.
    ASSERT_EQ(eq.setEqType(r.type), 0);
    QDomElement out = d.createElement("filter");
    eq.saveToXml(out);
    QStringList names;
    for (QDomElement p = out.firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
      names << p.tagName();
    EXPECT_EQ(names, r.params) << r.type;
    EXPECT_EQ(out.attribute("eq-type"), QString::number(r.type));
  }
}

TEST_F(EffectDescriptions, ASkippedParamEqPassesItsInputOn) {
  ZPFilterPramEQ eq(48000.0f, 2);
  // A low pass at 100 Hz would clearly change a block of ones, so if the skip had no effect the
  // last check would fail.
  eq.setEqType(1);
  eq.setParam(0, 100.0f);
  ZPFilterPramEQ next(48000.0f, 2);
  next.setEqType(11);
  eq.setNext(&next);
  eq.setSkipped(true);
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  float* planes[2] = {l.data(), r.data()};
  // One call on the first filter runs the linked one as well, in place on separate left and right
  // planes.
  EXPECT_EQ(eq.process(planes, planes, 64), 0);
  // The skipped low pass left the step as it was; the all pass after it ran.
  EXPECT_NE(l[0], 1.0f);
  // With the link removed only the skipped filter is left, so the output must equal the input
  // exactly.
  eq.setNext(nullptr);
  std::vector<float> l2(64, 1.0f), r2(64, 1.0f);
  float* planes2[2] = {l2.data(), r2.data()};
  eq.process(planes2, planes2, 64);
  EXPECT_EQ(l2, std::vector<float>(64, 1.0f));
}

TEST_F(EffectDescriptions, AMalformedListShowsWhereAndStaysEmpty) {
  const QString path = dj::test::homeDir() + "/fx.xml";
  ASSERT_TRUE(dj::test::writeFile(path, "<effects>\n<effect name='A'>\n</effects>\n"));
  EffectConfig config(nullptr, path);
  EXPECT_EQ(config.count(), 0);
  ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
  const QString text = dj::test::answeredBoxes().first();
  EXPECT_TRUE(text.startsWith("The effects xml contains errors. \nError: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nLine: 3\nColumn: ")) << text.toStdString();

  dj::test::clearAnsweredBoxes();
  // A file that does not exist gives an empty list without a message, unlike one that cannot be
  // parsed.
  EffectConfig missing(nullptr, dj::test::homeDir() + "/none.xml");
  EXPECT_EQ(missing.count(), 0);
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());

  ASSERT_TRUE(dj::test::writeFile(path, "<effects/>"));
  EffectConfig empty(nullptr, path);
  EXPECT_EQ(empty.count(), 0);

  // Past the reader's limits: refused and reported, nothing built.
  const struct {
    QByteArray text;
    const char* reason;
  } hostile[] = {
      {dj::test::deeplyNested(5000, "effects"), "nested"},
      {dj::test::entityExpansion("effects", 2000, true, "effect", "name"), "entities"},
  };
  for (const auto& c : hostile) {
    // Cleared in each round so that the count of one belongs to this document alone.
    dj::test::clearAnsweredBoxes();
    ASSERT_TRUE(dj::test::writeFile(path, c.text));
    EffectConfig refused(nullptr, path);
    EXPECT_EQ(refused.count(), 0);
    ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
    EXPECT_TRUE(dj::test::answeredBoxes().first().contains(QLatin1String(c.reason)))
        << dj::test::answeredBoxes().first().toStdString();
  }
}

TEST_F(EffectDescriptions, CustomEffects) {
  const QString path = dj::test::homeDir() + "/fx.xml";
  // The comment between the effects takes no index: A is 0 and B is 1.
  ASSERT_TRUE(dj::test::writeFile(
      path, "<effects><effect name='A'/><!-- x --><effect name='B'/></effects>"));
  EffectConfig config(nullptr, path);
  ASSERT_EQ(config.effectNames(), (QStringList{"A", "B"}));
  // The spies are attached after the list has loaded, so they count only the changes made below.
  QSignalSpy added(&config, &EffectConfig::customEffectListElementAdded);
  QSignalSpy removing(&config, &EffectConfig::customEffectListElementAboutToBeRemoved);
  QSignalSpy edit(&config, &EffectConfig::customEffectEdit);
  auto* custom = new CAudioEffectZPEffect(0);
  custom->setName("Mine");
  config.addCustomEffect(custom);
  EXPECT_EQ(added.count(), 1);
  // The added effect went to the end, at index 2. Index 3 is past the end and sends no signal,
  // which leaves the count at one.
  config.editCustomEffect(2);
  config.editCustomEffect(3);
  EXPECT_EQ(edit.count(), 1);
  config.removeCustomEffect(5);
  config.removeCustomEffect(-1);
  EXPECT_EQ(removing.count(), 0);
  // An effect that came from the file can be removed too, and the ones after it move down by one.
  config.removeCustomEffect(0);
  EXPECT_EQ(removing.count(), 1);
  EXPECT_EQ(config.effectNames(), (QStringList{"B", "Mine"}));
}

}  // namespace
