// The mixer page over the real settings store (offscreen): a fresh start,
// the curves as the engine evaluates them, a Custom curve dragged and
// applied, the stored forms it reads back, the EQ type held by the general
// page's high-performance switch; and the curve editor's point sets.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <functional>

#include "app/appsettings.h"
#include "app/factorysettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "settings/hoverpoints.h"
#include "settings/mixerwidget.h"
#include "settings/settingsmixerui.h"
#include "tests/support/formtree.h"

using dj::app_settings;
using dj::factory_mixer_settings;
using dj::settings_mixer_ui;
using dj::test::FormRow;

namespace {

// The store is a process-wide singleton, so what one test writes is still there for the next one
// until freshStart removes it.
dj::settings_manager* store() { return dj::settings_manager::instance(); }

// Call this before a page is constructed: the constructor reads the store, fills in what is absent
// and saves. Both high-performance flags are set to true because the page otherwise holds the EQ
// type at Low Performance. The update changes the published record without emitting
// settings_changed, so signal spies don't count it.
void freshStart() {
  for (const char* key : {"crossfader_type", "crossfader_deck_a", "crossfader_deck_b", "eq_type",
                          "autogain", "gain_lower_limit", "gain_upper_limit"})
    store()->removeValue(Settings_Mixer, key);
  app_settings::update([](dj::published_settings& s) {
    s.mixer_options = {};
    s.general_options.highPerformance = true;
    s.general_options.highPerformanceLoaded = true;
  });
}

QString stored(const char* key) { return store()->value(Settings_Mixer, key); }
QMap<QString, QString> storedMap(const char* key) { return store()->values(Settings_Mixer, key); }

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and don't
// compile in a function that returns one. A wrong name is therefore reported here, and the caller
// still gets the null pointer.
template <typename T>
T* child(QWidget& page, const char* name) {
  T* widget = page.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Presses Ok the way the window does it: apply, then save. If apply_settings refuses, the ASSERT
// leaves this helper before the save, but the calling test goes on.
void ok(settings_mixer_ui& page) {
  ASSERT_TRUE(page.apply_settings());
  page.save_settings();
}

QPolygonF pts(std::initializer_list<QPointF> list) { return QPolygonF(QList<QPointF>(list)); }

// The polylines are in canvas units, 0 to 200 on both axes with y growing downwards, so y 0 is
// full gain and y 200 is silence. The store keeps these numbers as they are; the engine's record
// holds them halved.
const QPolygonF kMixA = pts({{0, 0}, {120, 0}, {166, 200}, {200, 200}});
const QPolygonF kMixB = pts({{0, 200}, {33, 200}, {80, 0}, {200, 0}});
// Both Custom presets have a point at (100, 0), which the drag test uses to find out which deck
// takes a press there.
const QPolygonF kCustomA = pts({{0, 0}, {100, 0}, {186, 0}, {200, 200}});
const QPolygonF kCustomB = pts({{0, 200}, {13, 0}, {100, 0}, {200, 0}});

}  // namespace

// With nothing stored, the constructor alone must pick the factory values, write them to the
// store, publish them and announce them. The test follows one curve through three forms: text
// entries in the store, points in the record and gains from the engine.
TEST(MixerPage, FreshStartStoresTheMixPresetAndTheEngineGainsFollowIt) {
  freshStart();
  // The spy has to exist before the page, since the signal it counts is emitted inside the
  // constructor.
  QSignalSpy notes(&app_settings::instance(), &app_settings::settings_changed);
  settings_mixer_ui page;
  EXPECT_EQ(stored("crossfader_type"), "0");
  EXPECT_EQ(stored("eq_type"), "0");
  EXPECT_EQ(stored("autogain"), "1");
  EXPECT_EQ(stored("gain_lower_limit"), "-90");
  EXPECT_EQ(stored("gain_upper_limit"), "80");
  const QMap<QString, QString> a = {
      {"L0", "0,0"}, {"L1", "120,0"}, {"L2", "166,200"}, {"L3", "200,200"}};
  const QMap<QString, QString> b = {
      {"R0", "0,200"}, {"R1", "33,200"}, {"R2", "80,0"}, {"R3", "200,0"}};
  EXPECT_EQ(storedMap("crossfader_deck_a"), a);
  EXPECT_EQ(storedMap("crossfader_deck_b"), b);
  // Each point becomes an attribute of its own in the XML, named by deck letter and index.
  EXPECT_TRUE(store()->toXml().contains("L2=\"166,200\""));
  // The constructor's save announces 10 (the mixer page has no initialised flag).
  ASSERT_EQ(notes.count(), 1);

  const cfg_mixer& m = page.mixerSettings();
  // Canvas units are halved into the engine's 0 to 100 range: the stored 166,200 becomes (83,
  // 100), and 33,200 becomes (16.5, 100), so the record needs fractional coordinates.
  EXPECT_EQ(m.curveA, (QList<QPointF>{{0, 0}, {60, 0}, {83, 100}, {100, 100}}));
  EXPECT_EQ(m.curveB, (QList<QPointF>{{0, 100}, {16.5, 100}, {40, 0}, {100, 0}}));
  EXPECT_EQ(m.eqType, 0);
  EXPECT_TRUE(m.autoGain);
  EXPECT_EQ(m.gainLowerLimit, -90);
  EXPECT_EQ(m.gainUpperLimit, 80);
  // The page's own copy and the published record must agree, because other code reads the
  // published one.
  EXPECT_EQ(app_settings::published()->mixer_options.curveA, m.curveA);
  // The tools publish the same record without the page.
  const cfg_mixer factory = factory_mixer_settings();
  EXPECT_EQ(factory.curveA, m.curveA);
  EXPECT_EQ(factory.curveB, m.curveB);
  EXPECT_EQ(factory.crossfaderType, m.crossfaderType);
  EXPECT_EQ(factory.eqType, m.eqType);
  EXPECT_EQ(factory.autoGain, m.autoGain);
  EXPECT_EQ(factory.gainLowerLimit, m.gainLowerLimit);
  EXPECT_EQ(factory.gainUpperLimit, m.gainUpperLimit);

  // The gain is 1 - y/100, with y interpolated linearly between the neighbouring points. For deck
  // A at 75, between (60, 0) and (83, 100), y is 15/23 of 100, about 65.2, which gives 0.348. For
  // deck B at 25, between (16.5, 100) and (40, 0), the gain is 8.5/23.5, about 0.362.
  const double positions[] = {0, 25, 50, 75, 83, 100};
  const double gainA[] = {1, 1, 1, 0.348, 0, 0};
  const double gainB[] = {0, 0.362, 1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(dj::audio::BassControl::curveGain(m.curveA, positions[i]), gainA[i], 0.001)
        << positions[i];
    EXPECT_NEAR(dj::audio::BassControl::curveGain(m.curveB, positions[i]), gainB[i], 0.001)
        << positions[i];
  }
}

// A Custom curve dragged on the canvas reaches the engine's record on Ok,
// and nothing before.
TEST(MixerPage, CustomCurveDraggedThenOkOrCancel) {
  // Both passes make the same drag and differ only in how the page is left, so a difference in the
  // store or the record comes from Ok or Cancel.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "Ok" : "Cancel");
    freshStart();
    settings_mixer_ui page;
    page.show();
    // Created after the constructor has saved, so the count covers just what the user's actions
    // send.
    QSignalSpy sent(&page, &settings_mixer_ui::MixerValuesChanged);
    // A copy, taken before the edit, to compare the published curve with after Cancel.
    const cfg_mixer before = app_settings::published()->mixer_options;
    child<QRadioButton>(page, "radioCustom")->click();
    MixerWidget* canvas = page.canvas();
    // The click replaces the Mix points with the Custom presets on the canvas at once; neither the
    // store nor the record has changed yet.
    EXPECT_EQ(canvas->deckA()->points(), kCustomA);
    EXPECT_EQ(canvas->deckB()->points(), kCustomB);
    // Deck B sees the press first: its third point (100, 0) is taken, not
    // deck A's second point at the same place.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 0));
    QTest::mouseMove(canvas, QPoint(100, 50));
    QTest::mouseMove(canvas, QPoint(100, 100));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(100, 100));
    // Only the y of deck B's third point changed. Its x stays at 100 because the mouse moved
    // straight down.
    EXPECT_EQ(canvas->deckB()->points(), pts({{0, 200}, {13, 0}, {100, 100}, {200, 0}}));
    EXPECT_EQ(canvas->deckA()->points(), kCustomA);
    if (accept) {
      ok(page);
      ASSERT_EQ(sent.count(), 1);
      const cfg_mixer m = sent.at(0).at(0).value<cfg_mixer>();
      EXPECT_EQ(m.crossfaderType, 2);
      // The dragged point (100, 100) is (50, 50) for the engine, so the gain at 50 is 1 - 0.5.
      // Halfway from there to (100, 0), at 75, y is 25 and the gain 0.75.
      EXPECT_NEAR(dj::audio::BassControl::curveGain(m.curveB, 50), 0.5, 1e-6);
      EXPECT_NEAR(dj::audio::BassControl::curveGain(m.curveB, 75), 0.75, 1e-6);
      EXPECT_EQ(stored("crossfader_type"), "2");
      EXPECT_EQ(storedMap("crossfader_deck_b").value("R2"), "100,100");
    } else {
      // save_settings is called here as well, to show that a save after a cancel, with no apply
      // before it, sends and writes nothing.
      page.cancel_settings();
      page.save_settings();
      EXPECT_EQ(sent.count(), 0);
      EXPECT_TRUE(app_settings::published()->mixer_options.curveB == before.curveB);
      EXPECT_EQ(app_settings::published()->mixer_options.crossfaderType, 0);
      EXPECT_EQ(stored("crossfader_type"), "0");
      // The edit stays in the page until the next load.
      EXPECT_TRUE(child<QRadioButton>(page, "radioCustom")->isChecked());
      // Loading puts the radio buttons back to the stored type, which is still 0.
      page.load_settings();
      EXPECT_TRUE(child<QRadioButton>(page, "radioMix")->isChecked());
    }
  }
}

// What the page makes of stored values, and its other steps.
TEST(MixerPage, StoredFormsAndSteps) {
  // A case first fills the store, then a page is constructed from it, then act works on that page
  // and check looks at the result. An empty map or string leaves its key absent, which is
  // different from storing an empty value.
  struct Case {
    const char* name;
    QMap<QString, QString> a, b;  // empty: not stored
    const char* type;             // "crossfader_type", "" not stored
    const char* eqType;           // "eq_type", "" not stored
    std::function<void(settings_mixer_ui&)> act;
    std::function<void(settings_mixer_ui&)> check;
  };
  // Builds the stored form of a curve: the deck letter plus a running index from 0, such as L0,
  // L1, L2. The indices have no gaps, so the case that needs one writes its map by hand.
  auto mapOf = [](QChar prefix, const QStringList& values) {
    QMap<QString, QString> map;
    for (int i = 0; i < values.size(); ++i) map.insert(prefix + QString::number(i), values.at(i));
    return map;
  };
  // Checks a fallback on both sides: the page shows Mix, and the save has replaced the rejected
  // entries. The L2 check is what proves the second part, since several of these cases stored
  // 200,200 under L2 beforehand.
  auto showsMix = [](settings_mixer_ui& page) {
    EXPECT_TRUE(child<QRadioButton>(page, "radioMix")->isChecked());
    EXPECT_EQ(page.canvas()->deckA()->points(), kMixA);
    EXPECT_EQ(page.canvas()->deckB()->points(), kMixB);
    EXPECT_EQ(stored("crossfader_type"), "0");
    EXPECT_EQ(storedMap("crossfader_deck_a").value("L2"), "166,200");
  };
  auto nothing = [](settings_mixer_ui&) {};
  QStringList thousand;
  // Dividing by 5 gives x values from 0 to 199 that never decrease, with five points at each x, so
  // the list is already in x order. The remainder keeps y between 0 and 199, so no point needs
  // clamping.
  for (int i = 0; i < 1000; ++i) thousand << QString("%1,%2").arg(i / 5).arg(i % 200);
  const QMap<QString, QString> goodB = mapOf('R', {"0,200", "13,0", "100,0", "200,0"});
  const std::vector<Case> cases = {
      {"five and four custom points", mapOf('L', {"0,0", "50,10", "100,20", "150,30", "200,200"}),
       goodB, "2", "", nothing,
       [](settings_mixer_ui& page) {
         // A Custom curve isn't tied to the four points of the presets.
         EXPECT_TRUE(child<QRadioButton>(page, "radioCustom")->isChecked());
         HoverPoints* a = page.canvas()->deckA();
         EXPECT_EQ(a->points().size(), 5);
         EXPECT_EQ(a->points().at(1), QPointF(50, 10));
         // The right-hand lock goes to the last point, whatever its index. Index 3, which is the
         // last one in a four-point preset, must be free here.
         EXPECT_EQ(a->lock(4), unsigned(HoverPoints::LockToRight));
         EXPECT_EQ(a->lock(3), 0u);
         EXPECT_TRUE(a->editable());
         EXPECT_EQ(page.mixerSettings().curveA.size(), 5);
       }},
      {"type 2 with one deck B entry", mapOf('L', {"0,0", "200,200"}), mapOf('R', {"0,0"}), "2", "",
       nothing, showsMix},
      {"no comma", mapOf('L', {"0,0", "40", "200,200"}), goodB, "2", "", nothing, showsMix},
      {"not an integer", mapOf('L', {"0,0", "40.5,10", "200,200"}), goodB, "2", "", nothing,
       showsMix},
      {"exponent", mapOf('L', {"0,0", "1e9,5", "200,200"}), goodB, "2", "", nothing, showsMix},
      {"too large", mapOf('L', {"0,0", "99999999999,0", "200,200"}), goodB, "2", "", nothing,
       showsMix},
      {"a gap", QMap<QString, QString>{{"L0", "0,0"}, {"L2", "200,200"}}, goodB, "2", "", nothing,
       showsMix},
      {"out of the canvas", mapOf('L', {"-50,300", "100,100", "200,200"}), goodB, "2", "", nothing,
       [](settings_mixer_ui& page) {
         // Numbers that parse but lie outside the canvas are clamped to its edge, (-50, 300)
         // becoming (0, 200), whereas entries that don't parse make the page drop the stored
         // curves and show Mix.
         EXPECT_EQ(page.canvas()->deckA()->points().at(0), QPointF(0, 200));
       }},
      {"1,000 entries", mapOf('L', thousand), goodB, "2", "", nothing,
       [](settings_mixer_ui& page) {
         // A long list is taken whole: no point is cut off or merged, even where several share an
         // x.
         EXPECT_EQ(page.canvas()->deckA()->points().size(), 1000);
         EXPECT_EQ(page.canvas()->deckA()->lock(999), unsigned(HoverPoints::LockToRight));
         EXPECT_EQ(page.mixerSettings().curveA.size(), 1000);
       }},
      {"reload falling back to Mix while Mix is checked",
       {},
       {},
       "",
       "",
       [&](settings_mixer_ui& page) {
         // The bad values are written after construction, when Mix is already checked. Checking it
         // again toggles nothing, so the reload has to restore the Mix points and type without
         // relying on the radio button's change. The Ok then overwrites the bad entries.
         store()->setValue(Settings_Mixer, "crossfader_type", "2");
         store()->setValues(Settings_Mixer, "crossfader_deck_a", mapOf('L', {"0,0", "40"}));
         page.load_settings();
         ok(page);
       },
       showsMix},
      {"type 7 is Custom", mapOf('L', {"0,0", "200,200"}), goodB, "7", "", nothing,
       [](settings_mixer_ui& page) {
         EXPECT_TRUE(child<QRadioButton>(page, "radioCustom")->isChecked());
       }},
      {"eq type 4",
       {},
       {},
       "",
       "4",
       nothing,
       [](settings_mixer_ui& page) {
         // The combo box has four entries, 0 to 3, so 4 is just past the end. It falls back to 0,
         // and the constructor's save writes that over the stored 4.
         EXPECT_EQ(stored("eq_type"), "0");
         EXPECT_EQ(page.mixerSettings().eqType, 0);
       }},
      {"eq type -1",
       {},
       {},
       "",
       "-1",
       nothing,
       [](settings_mixer_ui& page) { EXPECT_EQ(page.mixerSettings().eqType, 0); }},
      {"eq type 2",
       {},
       {},
       "",
       "2",
       nothing,
       [](settings_mixer_ui& page) {
         EXPECT_EQ(child<QComboBox>(page, "_eqTypeComboBox")->currentIndex(), 2);
       }},
      {"Scratch then Custom shows the Custom preset",
       {},
       {},
       "",
       "",
       [](settings_mixer_ui& page) {
         // Scratch locks the canvas against editing, and choosing Custom afterwards must unlock it
         // again.
         child<QRadioButton>(page, "radioScratch")->click();
         EXPECT_FALSE(page.canvas()->deckA()->editable());
         child<QRadioButton>(page, "radioCustom")->click();
       },
       [](settings_mixer_ui& page) {
         // The store's deck entries hold the Mix points at this time, written by the constructor,
         // so Custom has to come from its own preset and not from them.
         EXPECT_EQ(page.canvas()->deckA()->points(), kCustomA);
         EXPECT_TRUE(page.canvas()->deckB()->editable());
       }},
      {"the checked radio clicked again keeps edited points",
       {},
       {},
       "",
       "",
       [](settings_mixer_ui& page) {
         child<QRadioButton>(page, "radioCustom")->click();
         // Three points instead of the preset's four, so the size alone tells whether the second
         // click loaded the preset again.
         page.canvas()->deckA()->setPoints(pts({{0, 0}, {50, 50}, {200, 200}}));
         child<QRadioButton>(page, "radioCustom")->click();
       },
       [](settings_mixer_ui& page) { EXPECT_EQ(page.canvas()->deckA()->points().size(), 3); }},
      {"Default then Cancel",
       {},
       {},
       "",
       "2",
       [](settings_mixer_ui& page) {
         // Changes autogain away from its default, so that default_settings has something to
         // restore on the page. The stored EQ type 2 does the same for the combo box.
         child<QRadioButton>(page, "radio_autogain_no")->click();
         page.default_settings();
         page.cancel_settings();
         page.save_settings();
       },
       [](settings_mixer_ui& page) {
         // The page keeps showing the defaults after Cancel; only a load would bring the stored
         // values back.
         EXPECT_TRUE(child<QRadioButton>(page, "radioMix")->isChecked());
         EXPECT_EQ(child<QComboBox>(page, "_eqTypeComboBox")->currentIndex(), 0);
         EXPECT_TRUE(child<QRadioButton>(page, "radio_autogain_yes")->isChecked());
         // The lower slider holds the limit without its sign: 90 stands for -90 dB.
         EXPECT_EQ(child<QSlider>(page, "gainSliderLower")->value(), 90);
         EXPECT_EQ(stored("eq_type"), "2");  // nothing written
         EXPECT_EQ(stored("autogain"), "1");
       }},
      {"lower limit at 90",
       {},
       {},
       "",
       "",
       nothing,
       [](settings_mixer_ui& page) {
         EXPECT_EQ(child<QLabel>(page, "labelGainLower")->text(), "-90 dB (Max Attenaution)");
         EXPECT_EQ(child<QLabel>(page, "labelGainUpper")->text(), "80 xdB (Max Gain)");
         EXPECT_EQ(child<QSlider>(page, "gainSliderLower")->value(), 90);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: clear the store, write the case's values, then construct the page, which
    // reads them once in its constructor.
    freshStart();
    if (!c.a.isEmpty()) store()->setValues(Settings_Mixer, "crossfader_deck_a", c.a);
    if (!c.b.isEmpty()) store()->setValues(Settings_Mixer, "crossfader_deck_b", c.b);
    // Tests the first character, so "" skips the write.
    if (*c.type) store()->setValue(Settings_Mixer, "crossfader_type", c.type);
    if (*c.eqType) store()->setValue(Settings_Mixer, "eq_type", c.eqType);
    settings_mixer_ui page;
    c.act(page);
    c.check(page);
  }
}

// The general page's switch: 17 while the window is open, 18 at its save.
TEST(MixerPage, EqTypeFollowsHighPerformance) {
  freshStart();
  store()->setValue(Settings_Mixer, "eq_type", "1");
  settings_mixer_ui page;
  auto* box = child<QComboBox>(page, "_eqTypeComboBox");
  // Plays the general page's part: it changes the record first and then emits, because the mixer
  // page reads the flags from the record when the signal arrives. The slot runs inside the emit,
  // so the caller can check the result on the next line.
  auto send = [](SettingsCategory_enum cat, bool live, bool loaded) {
    app_settings::update([&](dj::published_settings& s) {
      s.general_options.highPerformance = live;
      s.general_options.highPerformanceLoaded = loaded;
    });
    emit app_settings::instance().settings_changed(cat);
  };
  // Created after the page, so the announcement from its constructor isn't counted.
  QSignalSpy notes(&app_settings::instance(), &app_settings::settings_changed);
  send(Settings_Headphones, false, true);  // 17: switched off
  // While the change is only live, the combo box shows the forced type and is disabled, but the
  // stored type stays as it was.
  EXPECT_EQ(box->currentText(), "Low Performance");
  EXPECT_FALSE(box->isEnabled());
  EXPECT_EQ(stored("eq_type"), "1");
  send(Settings_Performance, false, false);  // 18: saved off
  // At the general page's save, the mixer page saves the forced type too, to the store and to the
  // record. That replaces the user's earlier 1.
  EXPECT_EQ(stored("eq_type"), "3");
  EXPECT_EQ(app_settings::published()->mixer_options.eqType, 3);
  EXPECT_EQ(notes.count(), 3);             // 17, 18 and the page's 10
  send(Settings_Headphones, true, false);  // 17: on again
  EXPECT_TRUE(box->isEnabled());
  // The record holds 3 now, so the factory type comes back.
  EXPECT_EQ(box->currentIndex(), 0);

  // With the record's type intact, that one comes back.
  freshStart();
  store()->setValue(Settings_Mixer, "eq_type", "2");
  // The first page is still alive and hears the following signals as well; the checks look just at
  // this one.
  settings_mixer_ui second;
  // No 18 is sent in this half, so the forced type never reaches the record and 2 is still there
  // to return to.
  send(Settings_Headphones, false, true);
  send(Settings_Headphones, true, true);
  EXPECT_EQ(child<QComboBox>(second, "_eqTypeComboBox")->currentIndex(), 2);
  // Chosen by hand, Low Performance is saved like any other type.
  child<QComboBox>(second, "_eqTypeComboBox")->setCurrentIndex(3);
  ok(second);
  EXPECT_EQ(stored("eq_type"), "3");
}

// The point sets on a bare canvas of 200 x 200.
TEST(HoverPointsEditing, PressDragAddRemove) {
  // Each case starts from the same three-point line on deck B. The signal count is checked along
  // with the points, because a listener would miss a change that isn't announced.
  struct Case {
    const char* name;
    std::function<void(MixerWidget&, HoverPoints&)> act;
    QPolygonF points;  // deck B's points afterwards
    int emitted;       // pointsChanged signals
  };
  // The first segment is horizontal at y 100, so for a click above or below its middle the
  // distance to the line is simply the difference in y: 103 is 3 pixels away, 106 is 6.
  const QPolygonF line = pts({{0, 100}, {100, 100}, {200, 0}});
  // A click without movement. The release ends the drag that the press may have started.
  auto press = [](MixerWidget& w, Qt::MouseButton button, QPoint at) {
    QTest::mousePress(&w, button, {}, at);
    QTest::mouseRelease(&w, button, {}, at);
  };
  const std::vector<Case> cases = {
      {"3 pixels below a segment's middle adds a point",
       [&](MixerWidget& w, HoverPoints&) { press(w, Qt::LeftButton, QPoint(50, 103)); },
       pts({{0, 100}, {50, 103}, {100, 100}, {200, 0}}), 1},
      {"6 pixels away adds none",
       [&](MixerWidget& w, HoverPoints&) { press(w, Qt::LeftButton, QPoint(50, 106)); }, line, 0},
      {"at an end point's x adds none",
       [&](MixerWidget& w, HoverPoints&) { press(w, Qt::LeftButton, QPoint(100, 106)); }, line, 0},
      {"dragged past its neighbour, re-sorted and still dragged",
       [&](MixerWidget& w, HoverPoints& b) {
         // setPoints clears the locks, so they are set after it.
         b.setPoints(pts({{0, 200}, {60, 100}, {120, 100}, {200, 0}}));
         b.setLock(0, HoverPoints::LockToLeft);
         b.setLock(3, HoverPoints::LockToRight);
         QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(60, 100));
         QTest::mouseMove(&w, QPoint(150, 90));
         // Moving from x 60 to 150 passes the neighbour at 120, and sorting by x puts the dragged
         // point at index 2. The current index must follow it, or the next move would drag the
         // neighbour instead.
         EXPECT_EQ(b.currentIndex(), 2);
         QTest::mouseMove(&w, QPoint(160, 80));
         QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(160, 80));
         // The lock still belongs to the last point after the sort. The two signals expected for
         // this case are one for each move.
         EXPECT_EQ(b.lock(3), unsigned(HoverPoints::LockToRight));
       },
       pts({{0, 200}, {120, 100}, {160, 80}, {200, 0}}), 2},
      {"the locked first point moves only vertically",
       [&](MixerWidget& w, HoverPoints& b) {
         b.setLock(0, HoverPoints::LockToLeft);
         // The press is 2 pixels off the point on both axes and still catches it. The point then
         // takes the mouse's y as it is, 150, without keeping that offset, while its x stays 0.
         QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(2, 98));
         QTest::mouseMove(&w, QPoint(40, 150));
         QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(40, 150));
       },
       pts({{0, 150}, {100, 100}, {200, 0}}), 1},
      {"right-click on a locked point removes nothing and still emits",
       [&](MixerWidget& w, HoverPoints& b) {
         b.setLock(2, HoverPoints::LockToRight);
         press(w, Qt::RightButton, QPoint(199, 1));
       },
       line, 1},
      {"right-click on an unlocked point removes it",
       [&](MixerWidget& w, HoverPoints&) { press(w, Qt::RightButton, QPoint(100, 100)); },
       pts({{0, 100}, {200, 0}}), 1},
      {"not editable: the press is taken, nothing moves",
       [&](MixerWidget& w, HoverPoints& b) {
         b.setEditable(false);
         QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(100, 100));
         // The point is still selected, which shows that the press was handled and not ignored.
         EXPECT_EQ(b.currentIndex(), 1);
         QTest::mouseMove(&w, QPoint(120, 60));
         QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(120, 60));
         // This click is 2 pixels from the first segment and would add a point if the deck were
         // editable.
         press(w, Qt::LeftButton, QPoint(50, 102));
       },
       line, 0},
      {"setPoints clamps and clears the locks",
       [&](MixerWidget&, HoverPoints& b) {
         b.setLock(0, HoverPoints::LockToLeft);
         // (-10, 250) becomes (0, 200) and (300, -5) becomes (200, 0). The last point stays third
         // although its x is smaller, so setPoints doesn't sort, and it emits nothing either.
         b.setPoints(pts({{-10, 250}, {300, -5}, {80, 80}}));
         EXPECT_EQ(b.lock(0), 0u);
       },
       pts({{0, 200}, {200, 0}, {80, 80}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerWidget canvas;
    // At 200 x 200 the mouse positions in widget pixels are the same numbers as the curve points.
    canvas.setFixedSize(200, 200);
    canvas.show();
    HoverPoints& b = *canvas.deckB();
    canvas.deckA()->setPoints({});  // deck A out of the way
    b.setPoints(line);
    b.setEditable(true);
    // Created last, so that the setup above doesn't count.
    QSignalSpy emitted(&b, &HoverPoints::pointsChanged);
    c.act(canvas, b);
    EXPECT_EQ(b.points(), c.points);
    EXPECT_EQ(emitted.count(), c.emitted);
  }
}

// The shade is an image made to the widget's size, so it has to be replaced when the size changes.
// grab() paints the widget straight away without showing it, which brings the shade up to date
// before each check.
TEST(HoverPointsEditing, ResizeMakesANewShade) {
  MixerWidget canvas;
  canvas.resize(200, 200);
  canvas.grab();
  EXPECT_EQ(canvas.shade().size(), QSize(200, 200));
  canvas.resize(120, 90);
  canvas.grab();
  EXPECT_EQ(canvas.shade().size(), QSize(120, 90));
  // Opaque black at the top, clear at the bottom.
  EXPECT_GE(qAlpha(canvas.shade().pixel(60, 0)), 250);
  // Row 89 is the last one of a canvas 90 high. The limits leave some room because the outermost
  // rows needn't reach the exact ends of the gradient.
  EXPECT_LE(qAlpha(canvas.shade().pixel(60, 89)), 4);
}

// The form as built, against the rows reviewed in
// tests/settings/data/settingsmixerui.form.
TEST(MixerPage, Form) {
  freshStart();
  settings_mixer_ui page;
  std::vector<FormRow> rows = dj::test::formTree(&page);
  // The path is built from an environment variable that must point to the source tree; when it is
  // unset, the path starts at /tests.
  EXPECT_EQ(rows, dj::test::readFormTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                         "/tests/settings/data/settingsmixerui.form"));
  auto* types = child<QComboBox>(page, "_eqTypeComboBox");
  QStringList items;
  // The position in this list is what eq_type stores, so a new order would change the meaning of
  // saved settings.
  for (int i = 0; i < types->count(); ++i) items << types->itemText(i);
  EXPECT_EQ(items, (QStringList{"Normal (-36dB/+12dB)", "Smooth (-24dB/+6dB)", "Hard (-48dB/+12dB)",
                                "Low Performance"}));
  EXPECT_EQ(page.windowTitle(), "Form");
  EXPECT_EQ(page.size(), QSize(638, 649));
  // Minimum and maximum are equal, which keeps the canvas at one pixel per curve unit.
  EXPECT_EQ(page.canvas()->minimumSize(), QSize(200, 200));
  EXPECT_EQ(page.canvas()->maximumSize(), QSize(200, 200));
  EXPECT_EQ(page.canvas()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  // isHidden is used because the page is never shown here, and isVisible would be false for the
  // other widgets too.
  EXPECT_TRUE(child<QLabel>(page, "label_3")->isHidden());
  EXPECT_TRUE(child<QWidget>(page, "frameGain")->isHidden());
  // Radio buttons exclude each other within their group. With two groups, choosing an autogain
  // setting leaves the curve type checked.
  EXPECT_EQ(child<QRadioButton>(page, "radioMix")->group()->objectName(), "CrossFaderGroup");
  EXPECT_EQ(child<QRadioButton>(page, "radio_autogain_no")->group()->objectName(), "autogainGroup");
  EXPECT_TRUE(
      child<QWidget>(page, "btnDefault")->styleSheet().contains("btn_cancel_nornal_settings.png"));
}
