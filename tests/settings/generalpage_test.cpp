// The general page over the real settings store (offscreen): a fresh start,
// keys read and written back, the notifications of the window's cycle, the
// language choice with its restart notice, the colour themes through the
// page, and the form.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/appsettings.h"
#include "app/factorysettings.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "audio/records/waveformcolortable.h"
#include "settings/settingsgeneralui.h"
#include "tests/support/formtree.h"
#include "tests/support/testenv.h"

using dj::app_settings;
using dj::factory_general_settings;
using dj::settings_general_ui;
using dj::test::FormRow;

namespace {

// In the record's field order.
const char* const kOptionKeys[] = {"max-file-size-decompression",
                                   "skin-resizing-fast",
                                   "pitch-reset",
                                   "EQ-reset",
                                   "FX-reset",
                                   "auto-pitch-matching",
                                   "auto-headphones",
                                   "cpu-optimization",
                                   "song-end-alert",
                                   "tonality-standard-notation",
                                   "jog-pitch-bend-sensitivity",
                                   "scratch-sensitivity",
                                   "cue-sensitivity",
                                   "auto_cue_first_beat",
                                   "high_performance"};

// One store serves every test in the process, so whatever a test writes stays there for the next
// one; that is why the tests begin with freshStart().
dj::settings_manager* store() { return dj::settings_manager::instance(); }

// Translations of five languages, as an installation that ships them.
void installTranslations() {
  // The folder is static so that it outlives this call: pages built later look up their languages
  // in it. The files stay empty, since a language is offered for the name of its file alone.
  static QTemporaryDir folder;
  for (const char* code : {"fr", "de", "it", "pt", "ru"}) {
    QFile file(folder.path() + "/strings." + code + ".qm");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  dj::setTranslationsFolder(folder.path());
}

// An empty category 9 and the start's published values, as in a fresh run.
void freshStart() {
  // Sets the folder again on each start, because the language test points it at an empty folder of
  // its own.
  installTranslations();
  for (const char* key : kOptionKeys) store()->removeValue(Settings_General, key);
  store()->removeValue(Settings_General, "lang-file-sufix");
  store()->removeValue(Settings_General, "waveform-color-theme");
  // The published settings outlive a page just as the store does. Smooth animation, frame rate and
  // tempo estimation have no key among those removed above, so they have to be reset here.
  app_settings::update([](dj::published_settings& s) {
    s.general_options = {};
    s.smooth_animation = false;
    s.target_fps = 0;
    s.dynamic_tempo_estimation = false;
  });
  // With no language code stored the page shows the system's language, so the default locale is
  // fixed to keep the results independent of the machine running the tests.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  dj::test::clearAnsweredBoxes();
}

// An absent key reads as an empty text here. Where a test has to tell an absent key from an empty
// one, it asks hasValue() instead.
QString stored(const char* key) { return store()->value(Settings_General, key); }

// Finds a widget by both type and object name, so renaming a widget in the form or changing its
// class fails here with the name in the message. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value.
template <typename T>
T* child(QWidget& page, const char* name) {
  T* widget = page.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The categories announced since the last call.
class Notes {
 public:
  // Recording starts at construction. A test that declares its Notes before the page also sees
  // what the page's constructor announces; one that declares them afterwards sees only later
  // steps.
  Notes() : m_spy(&app_settings::instance(), &app_settings::settings_changed) {}
  QList<int> take() {
    QList<int> out;
    for (const QList<QVariant>& args : m_spy) out << int(args.at(0).value<SettingsCategory_enum>());
    m_spy.clear();
    return out;
  }

 private:
  QSignalSpy m_spy;
};

// The settings window's Ok: the save writes the edits only because the apply before it has
// accepted them, so the two calls must keep this order.
void ok(settings_general_ui& page) {
  ASSERT_TRUE(page.apply_settings());
  page.save_settings();
}

// The window's Cancel also ends in a save. That save must write nothing, as no apply has accepted
// the edits; the tests rely on this when they compare the store after a cancel.
void cancel(settings_general_ui& page) {
  page.cancel_settings();
  page.save_settings();
}

// Each call writes a new file under the next number, so a theme list read earlier in the run is
// never overwritten. The static folder keeps the files until the process ends.
QString fixture(const QByteArray& xml) {
  static QTemporaryDir dir;
  static int n = 0;
  const QString path = dir.path() + QStringLiteral("/colors%1.xml").arg(++n);
  dj::test::writeFile(path, xml);
  return path;
}

QStringList items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

}  // namespace

TEST(GeneralPage, FreshStartStoresEveryKeyAndAnnouncesNothingButItsRecord) {
  freshStart();
  // Declared before the page, so that anything announced by the constructor's own load and save
  // would be caught; the expected list is empty.
  Notes notes;
  settings_general_ui page;
  EXPECT_EQ(notes.take(), QList<int>{});

  // Parallel to kOptionKeys, index by index: entry 8, "30", belongs to song-end-alert and entry
  // 10, "22", to jog-pitch-bend-sensitivity. A key inserted there needs its default at the same
  // place here.
  const char* const defaults[] = {"15", "0", "1",  "1",  "0",  "0", "1", "1",
                                  "30", "1", "22", "50", "50", "1", "1"};
  for (size_t i = 0; i < std::size(kOptionKeys); ++i)
    EXPECT_EQ(stored(kOptionKeys[i]), defaults[i]) << kOptionKeys[i];
  EXPECT_EQ(stored("waveform-color-theme"), "Classic");  // the shipped file's first
  // The language is the one choice a first start leaves unstored, so the system's language goes on
  // deciding until the user picks one.
  EXPECT_FALSE(store()->hasValue(Settings_General, "lang-file-sufix"));

  // Fields not set below keep the values of a default-constructed record and are compared as well,
  // so a new option with another default has to be added here.
  cfg_general expected;
  expected.maxFileSizeDecompression = 15;
  expected.pitchReset = expected.eqReset = expected.autoHeadphones = true;
  expected.cpuOptimization = expected.tonalityStandardNotation = true;
  expected.songEndAlert = 30;
  expected.jogPitchBendSensitivity = 22;
  expected.scratchSensitivity = expected.cueSensitivity = 50;
  expected.autoCueFirstBeat = true;
  expected.highPerformance = expected.highPerformanceLoaded = QVariant(true);
  const auto published = app_settings::published();
  EXPECT_TRUE(published->general_options == expected);
  EXPECT_TRUE(page.currentValues() == expected);
  // The tools publish the same record without the page.
  EXPECT_TRUE(factory_general_settings() == expected);
  EXPECT_FALSE(published->smooth_animation);
  EXPECT_EQ(published->target_fps, 0.0f);
  EXPECT_FALSE(published->dynamic_tempo_estimation);
  // The published frame rate is still 0 at this point; the page shows 60 without publishing it.
  EXPECT_EQ(child<QLabel>(page, "fpsDisplay")->text(), "60 FPS");
  EXPECT_EQ(child<QSlider>(page, "slider_song_end_alert")->value(), 30);
  EXPECT_EQ(child<QLabel>(page, "label_song_end_alert_seconds")->text(), "30 s");
}

// Stored texts: a base-10 number is taken (also out of the slider's range),
// anything else gives the default, which is written back at once.
TEST(GeneralPage, StoredNumbers) {
  struct Case {
    const char* key;
    const char* text;
    int value;              // the current and published value
    const char* afterLoad;  // what the store holds after the page's load
    int slider;             // the slider's position
    const char* label;
  } const cases[] = {
      {"song-end-alert", "x", 30, "30", 30, "30 s"},
      {"song-end-alert", "", 30, "30", 30, "30 s"},
      {"song-end-alert", "+5", 5, "+5", 5, "5 s"},
      {"song-end-alert", "0x10", 30, "30", 30, "30 s"},
      {"song-end-alert", "1e3", 30, "30", 30, "30 s"},
      {"song-end-alert", " 7", 7, " 7", 7, "7 s"},
      {"song-end-alert", "123456789012345678901234567890", 30, "30", 30, "30 s"},
      {"song-end-alert", "-4", -4, "-4", 0, "-4 s"},  // the label shows the value in use
      {"scratch-sensitivity", "150", 150, "150", 100, "150 %"},
      {"cue-sensitivity", "0", 0, "0", 0, "0 %"},
      {"max-file-size-decompression", "30", 30, "30", 30, "Always"},
      {"max-file-size-decompression", "31", 31, "31", 31, "31 Min"},
      {"max-file-size-decompression", "0", 0, "0", 0, "0 Min"},
  };
  // A case with a new key needs an entry here, since at() throws for an unknown one, and a branch
  // in field() below, which otherwise returns the decompression size.
  const std::map<std::string, std::pair<const char*, const char*>> widgets = {
      {"song-end-alert", {"slider_song_end_alert", "label_song_end_alert_seconds"}},
      {"scratch-sensitivity",
       {"slider_scratch_sensitivity", "label_scratch_sensitivity_percentage"}},
      {"cue-sensitivity", {"slider_cue_sensitivity", "label_cue_sensitivity_percentage"}},
      {"max-file-size-decompression",
       {"Slider_max_file_size_decompression", "label__max_file_size_decompression"}},
  };
  auto field = [](const cfg_general& g, const std::string& key) {
    if (key == "song-end-alert") return g.songEndAlert;
    if (key == "scratch-sensitivity") return g.scratchSensitivity;
    if (key == "cue-sensitivity") return g.cueSensitivity;
    return g.maxFileSizeDecompression;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " \"" + c.text + "\"");
    freshStart();
    store()->setValue(Settings_General, c.key, c.text);
    // The constructor loads the text and then saves once, so after this line the store holds the
    // plain number: "+5" has become "5" and "0x10" has become "30".
    settings_general_ui page;
    const auto [sliderName, labelName] = widgets.at(c.key);
    EXPECT_EQ(field(page.currentValues(), c.key), c.value);
    EXPECT_EQ(field(app_settings::published()->general_options, c.key), c.value);
    // The slider holds a value to its own range while the page keeps the real one: a stored 150
    // puts the slider at 100, and -4 puts it at 0, yet the label and the record still show 150 and
    // -4.
    EXPECT_EQ(child<QSlider>(page, sliderName)->value(), c.slider);
    EXPECT_EQ(child<QLabel>(page, labelName)->text(), c.label);
    // The constructor's own save writes the value as a number.
    EXPECT_EQ(stored(c.key), QString::number(c.value));
    // The raw text is stored again to see a load without a save after it. Now "+5" and " 7" stay
    // as written, because they are valid numbers, while "x" is replaced by "30" during the load
    // itself.
    store()->setValue(Settings_General, c.key, c.text);
    page.load_settings();
    EXPECT_EQ(stored(c.key), c.afterLoad);
    // An accepted save keeps a value outside the slider's range.
    ok(page);
    EXPECT_EQ(stored(c.key), QString::number(c.value));
    EXPECT_EQ(field(app_settings::published()->general_options, c.key), c.value);
  }
}

// The hub sees each step of the window's cycle; 17 is live, 18 follows every
// accepted save while high performance is off, 9 every accepted save.
TEST(GeneralPage, Notifications) {
  freshStart();
  settings_general_ui page;
  // Declared after the page, so the first step starts with an empty list.
  Notes notes;
  auto* hpYes = child<QRadioButton>(page, "_HPYesRadioButton");
  auto* hpNo = child<QRadioButton>(page, "_HPNoRadioButton");
  auto* smooth = child<QGroupBox>(page, "enable_smooth_animation");
  auto* scratch = child<QSlider>(page, "slider_scratch_sensitivity");
  auto* clock = child<QRadioButton>(page, "radio_clock");
  auto* themes = child<QComboBox>(page, "waveform_theme_combobox");
  auto* language = child<QComboBox>(page, "comboBox");
  auto hp = [] { return app_settings::published()->general_options.highPerformance; };
  // A step runs its action, compares the categories announced in their exact order, and then
  // checks the state left behind.
  struct Step {
    const char* name;
    std::function<void()> act;
    QList<int> notes;
    std::function<void()> check;
  };
  // All steps work on the same page and store, so each one starts from what the steps before it
  // left. Inserting or moving a step can change the notifications that later steps expect.
  const std::vector<Step> steps = {
      {"high performance No",
       [&] { hpNo->click(); },
       {17},
       [&] {
         // The click alone has already published the new value, while the store keeps the old "1"
         // until Ok.
         EXPECT_EQ(hp(), QVariant(false));
         EXPECT_EQ(stored("high_performance"), "1");
       }},
      {"Ok",
       [&] { ok(page); },
       {18, 9},
       [&] {
         EXPECT_EQ(stored("high_performance"), "0");
         // The loaded value follows at the Ok and not at the click, so between the two the record
         // holds both the live choice and the last accepted one.
         EXPECT_EQ(app_settings::published()->general_options.highPerformanceLoaded,
                   QVariant(false));
       }},
      {"Ok again", [&] { ok(page); }, {18, 9}, [] {}},
      {"Yes, then Cancel", [&] { hpYes->click(); }, {17}, [&] { EXPECT_EQ(hp(), QVariant(true)); }},
      {"Cancel brings the stored No back",
       [&] { cancel(page); },
       {17},
       [&] {
         // The reload behind Cancel puts the buttons back, and as that changes the live value from
         // true to false, it announces 17 once more.
         EXPECT_TRUE(hpNo->isChecked());
         EXPECT_EQ(hp(), QVariant(false));
       }},
      {"Yes and Ok",
       [&] {
         // The click announces 17 and the accepted save 9. No 18 follows, because high performance
         // is on by the time of the save.
         hpYes->click();
         ok(page);
       },
       {17, 9},
       [&] { EXPECT_EQ(stored("high_performance"), "1"); }},
      {"Cancel after No shows Yes again",
       [&] {
         // Two notifications of 17 are expected: one from the click to No, one from Cancel going
         // back to the stored Yes.
         hpNo->click();
         cancel(page);
       },
       {17, 17},
       [&] { EXPECT_TRUE(hpYes->isChecked()); }},
      {"edits, then Default",
       [&] {
         // The edits cover a slider, a radio button, the theme and the live option. Only the last
         // one announces anything: 17 for the click to No, and 17 again when Default returns it to
         // Yes.
         scratch->setValue(80);
         clock->click();
         themes->setCurrentIndex(2);
         hpNo->click();
         page.default_settings();
       },
       {17, 17},
       [&] {
         EXPECT_EQ(scratch->value(), 50);
         EXPECT_TRUE(child<QRadioButton>(page, "radio_standard")->isChecked());
         EXPECT_TRUE(hpYes->isChecked());
         EXPECT_EQ(themes->currentIndex(), 0);  // the stored theme
         EXPECT_EQ(language->currentText(), "English");
         // Default changes the widgets without saving: neither the 80 set above nor anything else
         // has been written by this step.
         EXPECT_EQ(stored("scratch-sensitivity"), "50");
       }},
      {"Default kept the language chosen",
       [&] {
         // Row 1 is French, the first installed language after English. Default leaves this choice
         // alone, unlike the options above; the next step shows that Cancel does undo it.
         language->setCurrentIndex(1);
         page.default_settings();
       },
       {},
       [&] { EXPECT_EQ(language->currentText(), "French"); }},
      {"Cancel drops it",
       [&] { cancel(page); },
       {},
       [&] {
         EXPECT_EQ(language->currentText(), "English");
         EXPECT_FALSE(store()->hasValue(Settings_General, "lang-file-sufix"));
       }},
      {"smooth animation box unchecked: already off",
       [&] { smooth->setChecked(false); },
       {},
       [] {}},
      {"smooth animation on",
       [&] { smooth->setChecked(true); },
       {9},
       [] { EXPECT_TRUE(app_settings::published()->smooth_animation); }},
      {"smooth animation off",
       [&] { smooth->setChecked(false); },
       {9},
       [] { EXPECT_FALSE(app_settings::published()->smooth_animation); }},
      {"frame rate",
       [&] { child<QSlider>(page, "targetFPSHorizontalSlider")->setValue(30); },
       {},
       [&] {
         // The frame rate is published as soon as the slider moves, with no notification and no
         // Ok.
         EXPECT_EQ(app_settings::published()->target_fps, 30.0f);
         EXPECT_EQ(child<QLabel>(page, "fpsDisplay")->text(), "30 FPS");
       }},
      {"Ok without changes", [&] { ok(page); }, {9}, [] {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    // take() also empties the list, so a step answers only for its own notifications, and an empty
    // expected list proves that the step was silent.
    EXPECT_EQ(notes.take(), step.notes);
    step.check();
  }
}

TEST(GeneralPage, EditsReachTheStoreAndTheRecordOnlyOnOk) {
  freshStart();
  settings_general_ui page;
  child<QSlider>(page, "slider_jog_pitch_bend_sensitivity")->setValue(70);
  child<QRadioButton>(page, "radio_clock")->click();
  child<QRadioButton>(page, "radioAutoCueFirstBeatNo")->click();
  child<QSlider>(page, "slider_song_end_alert")->setValue(45);
  // Moving the widgets has changed neither the store nor the published record, unlike the high
  // performance buttons, which publish at the click.
  EXPECT_EQ(stored("jog-pitch-bend-sensitivity"), "22");
  EXPECT_EQ(app_settings::published()->general_options.jogPitchBendSensitivity, 22);
  cancel(page);
  EXPECT_EQ(child<QSlider>(page, "slider_jog_pitch_bend_sensitivity")->value(), 22);
  EXPECT_TRUE(child<QRadioButton>(page, "radio_standard")->isChecked());

  // Cancel has dropped the first round of edits, so the same ones are made again, this time to be
  // accepted.
  child<QSlider>(page, "slider_jog_pitch_bend_sensitivity")->setValue(70);
  child<QRadioButton>(page, "radio_clock")->click();
  child<QRadioButton>(page, "radioAutoCueFirstBeatNo")->click();
  child<QSlider>(page, "slider_song_end_alert")->setValue(45);
  ok(page);
  EXPECT_EQ(stored("jog-pitch-bend-sensitivity"), "70");
  EXPECT_EQ(stored("tonality-standard-notation"), "0");
  EXPECT_EQ(stored("auto_cue_first_beat"), "0");
  EXPECT_EQ(stored("song-end-alert"), "45");
  const cfg_general& g = app_settings::published()->general_options;
  EXPECT_EQ(g.jogPitchBendSensitivity, 70);
  EXPECT_FALSE(g.tonalityStandardNotation);
  EXPECT_FALSE(g.autoCueFirstBeat);
  EXPECT_EQ(g.songEndAlert, 45);
}

TEST(GeneralPage, DynamicTempoEstimationIsPublishedByOkAndNeverStored) {
  freshStart();
  settings_general_ui page;
  EXPECT_TRUE(child<QRadioButton>(page, "radio_use_dynamic_tempo_no")->isChecked());
  child<QRadioButton>(page, "radio_use_dynamic_tempo_yes")->click();
  // A cancelled choice goes back to the published value, as the store has none to reload.
  cancel(page);
  EXPECT_FALSE(app_settings::published()->dynamic_tempo_estimation);
  EXPECT_TRUE(child<QRadioButton>(page, "radio_use_dynamic_tempo_no")->isChecked());
  child<QRadioButton>(page, "radio_use_dynamic_tempo_yes")->click();
  ok(page);
  EXPECT_TRUE(app_settings::published()->dynamic_tempo_estimation);
  EXPECT_TRUE(child<QRadioButton>(page, "radio_use_dynamic_tempo_yes")->isChecked());
  // Searches the whole store as text and ignores case, so the option would be found under any
  // category or spelling that contains the word.
  EXPECT_FALSE(store()->toXml().contains("dynamic", Qt::CaseInsensitive));
}

// Without a stored code the system's language is shown; a choice is told
// to need a restart, and is stored only by Ok.
TEST(GeneralPage, Language) {
  struct Shown {
    QLocale locale;
    const char* stored;
    const char* shown;
  } const shownCases[] = {
      {QLocale(QLocale::Portuguese, QLocale::Brazil), "", "Portuguese"},
      {QLocale::c(), "", "English"},
      {QLocale(QLocale::German, QLocale::Germany), "", "German"},
      {QLocale(QLocale::German, QLocale::Germany), "it", "Italian"},
      {QLocale(QLocale::German, QLocale::Germany), "../x", "English"},
  };
  for (const Shown& c : shownCases) {
    SCOPED_TRACE(c.shown);
    freshStart();
    // Must come after freshStart(), which sets the default locale to English.
    QLocale::setDefault(c.locale);
    if (*c.stored) store()->setValue(Settings_General, "lang-file-sufix", c.stored);
    settings_general_ui page;
    // A stored code takes precedence over the locale even when it matches no language: "../x"
    // gives English here although the system speaks German.
    EXPECT_EQ(child<QComboBox>(page, "comboBox")->currentText(), c.shown);
    EXPECT_EQ(child<QComboBox>(page, "comboBox")->maxVisibleItems(), 20);
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
  }

  freshStart();
  settings_general_ui page;
  auto* box = child<QComboBox>(page, "comboBox");
  // English and the five languages of installTranslations().
  ASSERT_EQ(box->count(), 6);
  EXPECT_TRUE(box->isEnabled());
  struct Notice {
    QString title, text;
    bool parented = true;
    QStringList buttons;
  };
  QList<Notice> notices;
  // Replaces the usual answerer for one box to look at the notice itself. The texts are copied
  // while the box exists, and the click on its first button closes it.
  dj::MessageBoxProvider::setAnswerer([&](QMessageBox& shown) {
    Notice n{shown.windowTitle(), shown.text(), shown.parentWidget() != nullptr, {}};
    for (QAbstractButton* b : shown.buttons()) n.buttons << b->text();
    notices << n;
    shown.buttons().first()->click();
    return 0;
  });
  box->setCurrentIndex(5);  // Russian
  // Puts the usual answerer back at once: the one above refers to the local list, and the counts
  // of answeredBoxes() below depend on the usual one.
  dj::test::installBoxAnswerer();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].title, "Orvato");
  EXPECT_TRUE(notices[0].text.contains(
      "In order for the language change to take effect you must restart the application!"));
  EXPECT_TRUE(notices[0].text.startsWith("<center"));
  EXPECT_FALSE(notices[0].parented);
  EXPECT_EQ(notices[0].buttons, QStringList{"Ok"});
  EXPECT_FALSE(store()->hasValue(Settings_General, "lang-file-sufix"));

  cancel(page);
  EXPECT_FALSE(store()->hasValue(Settings_General, "lang-file-sufix"));
  EXPECT_EQ(box->currentText(), "English");
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});  // the reload asked nothing
  // An Ok with no new choice leaves the key absent, so the language shown because of the locale
  // does not become a stored one.
  ok(page);
  EXPECT_FALSE(store()->hasValue(Settings_General, "lang-file-sufix"));

  box->setCurrentIndex(5);
  EXPECT_EQ(dj::test::answeredBoxes().size(), 1);
  ok(page);
  EXPECT_EQ(stored("lang-file-sufix"), "ru");
  EXPECT_EQ(box->currentText(), "Russian");
  // Still the one notice from the choice itself; saving it asks nothing further.
  EXPECT_EQ(dj::test::answeredBoxes().size(), 1);

  // No translation installed: English alone, nothing to choose, whatever
  // was stored or the system speaks.
  freshStart();
  QTemporaryDir none;
  dj::setTranslationsFolder(none.path());
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // French is stored and the system speaks German, but neither is installed in the empty folder,
  // so both fall back to the only row.
  store()->setValue(Settings_General, "lang-file-sufix", "fr");
  settings_general_ui bare;
  auto* only = child<QComboBox>(bare, "comboBox");
  EXPECT_EQ(only->count(), 1);
  EXPECT_EQ(only->currentText(), "English");
  EXPECT_FALSE(only->isEnabled());
  // The folder set above is deleted when this test ends, so the translations folder is pointed
  // back at the lasting one.
  freshStart();
}

// The theme box over colour files: what is listed, stored, applied and
// announced (16) through the page's own steps.
TEST(GeneralPage, ThemesThroughThePage) {
  // Two themes share the name Red, to show what storing a theme by name does. Blue holds one
  // colour element and one XML comment, and its expected table has two entries: the blue and an
  // opaque black.
  const QByteArray three =
      "<themes><t name=\"Red\"><c colorRGB=\"#FF0000\"/><c colorRGB=\"#FF8000\"/></t>"
      "<t name=\"Blue\"><c colorRGB=\"#0000FF\"/><!-- dark --></t>"
      "<t name=\"Red\"><c colorRGB=\"#00FF00\"/></t></themes>";
  struct Case {
    const char* name;
    QByteArray xml;  // empty: no file
    const char* storedBefore;
    int choose;  // the row chosen before Ok, -1 none
    QStringList listed;
    int shown;                // the box's row after Ok
    const char* storedAfter;  // "" absent
    int announced;            // notifications 16 at the Ok
    QList<quint32> table;     // the analysis' colours after Ok; empty: not checked
  };
  const std::vector<Case> cases = {
      {"no file", "", "", 0, {}, -1, "", 0, {}},
      {"first start",
       three,
       "",
       -1,
       {"Red", "Blue", "Red"},
       0,
       "Red",
       0,
       {0xFFFF0000u, 0xFFFF8000u}},
      {"another theme",
       three,
       "Red",
       1,
       {"Red", "Blue", "Red"},
       1,
       "Blue",
       1,
       {0xFF0000FFu, 0xFF000000u}},
      {"the applied one",
       three,
       "Blue",
       1,
       {"Red", "Blue", "Red"},
       1,
       "Blue",
       0,
       {0xFF0000FFu, 0xFF000000u}},
      {"second of one name",
       three,
       "Red",
       2,
       {"Red", "Blue", "Red"},
       0,
       "Red",
       0,
       {0xFFFF0000u, 0xFFFF8000u}},
      {"name no longer listed", three, "Gone", -1, {"Red", "Blue", "Red"}, 0, "Gone", 0, {}},
      {"stored name gone, another chosen",
       three,
       "Gone",
       1,
       {"Red", "Blue", "Red"},
       1,
       "Blue",
       1,
       {0xFF0000FFu, 0xFF000000u}},
      {"not XML", "<themes><t name=\"x\">", "", -1, {}, -1, "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshStart();
    settings_general_ui page;
    // The page's constructor has already stored the first shipped theme, so the key is cleared
    // before the case puts in its own.
    store()->removeValue(Settings_General, "waveform-color-theme");
    if (*c.storedBefore)
      store()->setValue(Settings_General, "waveform-color-theme", c.storedBefore);
    // The list has to be read before the load, because the load looks up the stored name among the
    // listed themes to select a row.
    page.read_color_themes(c.xml.isEmpty() ? QString("/nonexistent/colors.xml") : fixture(c.xml));
    page.load_settings();
    auto* box = child<QComboBox>(page, "waveform_theme_combobox");
    EXPECT_EQ(items(box), c.listed);
    // Declared after the load, so only what the Ok announces is counted.
    Notes notes;
    // The case without a file asks for row 0 of an empty box; the check on the count turns that
    // into no choice.
    if (c.choose >= 0 && c.choose < box->count()) box->setCurrentIndex(c.choose);
    ok(page);
    // The row follows the stored name. Choosing row 2, the second Red, stores "Red", which the
    // first Red in row 0 already matches, so the box returns to row 0 and nothing is announced.
    EXPECT_EQ(box->currentIndex(), c.shown);
    // A name no longer listed stays stored as long as the user chooses nothing: "Gone" survives
    // the Ok although the box shows row 0.
    EXPECT_EQ(stored("waveform-color-theme"), c.storedAfter);
    EXPECT_EQ(notes.take().count(Settings_WaveformColors), c.announced);
    if (!c.table.isEmpty()) {
      const auto table = dj::audio::waveformColorTable();
      QList<quint32> colours;
      for (int i = 0; i < table.count(); ++i) colours << table.color(i);
      EXPECT_EQ(colours, c.table);
      EXPECT_EQ(table.gradient(1.0), c.table.last());
    }
    // Another Ok changes nothing.
    ok(page);
    EXPECT_EQ(notes.take().count(Settings_WaveformColors), 0);
  }

  // A chosen theme is dropped by Cancel, and a long name is shown elided.
  freshStart();
  settings_general_ui page;
  store()->removeValue(Settings_General, "waveform-color-theme");
  // The colours have no value in this file, as only the names matter: one of 10000 letters and one
  // short enough to be shown whole.
  page.read_color_themes(fixture("<t><a name=\"" + QByteArray(10000, 'N') + "\"><c/></a>" +
                                 "<a name=\"Short\"><c/></a></t>"));
  page.load_settings();
  auto* box = child<QComboBox>(page, "waveform_theme_combobox");
  // The box must stay narrow enough for the page, so the row's text is cut while the tool tip
  // keeps the full name.
  EXPECT_LT(box->itemText(0).size(), 200);
  EXPECT_EQ(box->itemData(0, Qt::ToolTipRole).toString().size(), 10000);
  EXPECT_LT(box->sizeHint().width(), 600);
  Notes notes;
  box->setCurrentIndex(1);
  cancel(page);
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(notes.take().count(Settings_WaveformColors), 0);
}

// The form as built, against the rows reviewed in
// tests/settings/data/settingsgeneralui.form, and what the user sees.
TEST(GeneralPage, Form) {
  freshStart();
  settings_general_ui page;
  const auto expected = dj::test::readFormTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                               "/tests/settings/data/settingsgeneralui.form");
  // Stops the test when no rows were read, for example because the environment variable does not
  // lead to the source folder.
  ASSERT_FALSE(expected.empty());
  std::vector<FormRow> rows = dj::test::formTree(&page);
  // The built texts are trimmed to match the file, which keeps no outer blanks; the labels where
  // those blanks matter are compared in full below.
  for (FormRow& row : rows) row.text = row.text.trimmed();
  EXPECT_EQ(rows, expected);
  // The texts whose outer blanks the file does not keep.
  EXPECT_EQ(child<QLabel>(page, "_HPLabel")->text(), "High Performances ");
  EXPECT_EQ(child<QLabel>(page, "label_jog_pitch_bend_sensitivity")->text(),
            " Jog Pitch Bend Sensitivity:");
  EXPECT_EQ(child<QLabel>(page, "label_max_file_size_decompression")->text(),
            "Max file size decompression in RAM : ");
  EXPECT_EQ(child<QLabel>(page, "label_2")->text(),
            "     (Gather all related options of the scratch algorithm)");

  // Exactly the nine rows of the visible page are visible.
  QStringList visible;
  for (QWidget* w : page.findChildren<QWidget*>())
    if (w->isVisibleTo(&page) && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") &&
        w->parentWidget() == &page)
      visible << w->objectName();
  visible.sort();
  QStringList shown = {"label_3",
                       "comboBox",
                       "label_song_end_alert",
                       "slider_song_end_alert",
                       "label_song_end_alert_seconds",
                       "label_jog_pitch_bend_sensitivity",
                       "slider_jog_pitch_bend_sensitivity",
                       "label_jog_pitch_bend_sensitivity_percentage",
                       "label_scratch_sensitivity",
                       "slider_scratch_sensitivity",
                       "label_scratch_sensitivity_percentage",
                       "label_cue_sensitivity",
                       "slider_cue_sensitivity",
                       "label_cue_sensitivity_percentage",
                       "label_smart_adv_display",
                       "radio_standard",
                       "radio_clock",
                       "label_auto_cue",
                       "radioAutoCueFirstBeatYes",
                       "radioAutoCueFirstBeatNo",
                       "line_3",
                       "_HPLabel",
                       "_HPYesRadioButton",
                       "_HPNoRadioButton",
                       "waveform_frame"};
  shown.sort();
  EXPECT_EQ(visible, shown);

  // Button groups and the form's settings that the rows do not show.
  auto group = [&](const char* name) {
    // A button outside any group has a null group(), which is returned as an empty name.
    return child<QRadioButton>(page, name)->group()
               ? child<QRadioButton>(page, name)->group()->objectName()
               : QString();
  };
  EXPECT_EQ(group("radio_clock"), "TonalityNotationGroup");
  EXPECT_EQ(group("radioAutoCueFirstBeatNo"), "autoCueFirstBeatGroup");
  EXPECT_EQ(group("_EQDisabledRadioButton"), "buttonGroup_3");
  EXPECT_EQ(group("_EQKillDisabledRadioButton"), "buttonGroup");
  EXPECT_EQ(group("_limiterDisabledRadioButton"), "buttonGroup_2");
  EXPECT_EQ(group("radio_use_dynamic_tempo_no"), "DynamicTempoGroup");
  EXPECT_EQ(group("radioSkinResizeQuality"), "SkinResizeGroup");
  // Yes and No belong to no group and exclude each other only as ungrouped radio buttons of one
  // parent. Another ungrouped radio button placed directly on the page would join them.
  EXPECT_EQ(group("_HPNoRadioButton"), "");
  EXPECT_EQ(child<QSlider>(page, "slider_song_end_alert")->maximum(), 120);
  EXPECT_EQ(child<QSlider>(page, "slider_song_end_alert")->minimumWidth(), 200);
  EXPECT_EQ(child<QSlider>(page, "slider_song_end_alert")->maximumWidth(), 200);
  // The range reaches 31, which is why a stored 31 is shown by the slider unchanged.
  EXPECT_EQ(child<QSlider>(page, "Slider_max_file_size_decompression")->maximum(), 31);
  EXPECT_EQ(child<QSlider>(page, "targetFPSHorizontalSlider")->minimum(), 1);
  EXPECT_EQ(child<QComboBox>(page, "comboBox")->minimumWidth(), 150);
  EXPECT_EQ(child<QComboBox>(page, "comboBox")->maximumWidth(), 150);
  EXPECT_GE(child<QRadioButton>(page, "_HPYesRadioButton")->minimumWidth(), 67);
  EXPECT_TRUE(child<QGroupBox>(page, "enable_smooth_animation")->isCheckable());
}
