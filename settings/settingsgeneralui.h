#pragma once

#include <memory>

#include "app/settingspanel.h"
#include "app/settingsrecords.h"
#include "settings/waveformcolorthemes.h"

namespace Ui {
class settings_general_ui;
}

namespace dj {

// The languages the general page offers: the code stored under
// "lang-file-sufix" (category 9) and the name shown.
struct Language {
  const char* code;
  const char* name;
};
inline constexpr Language kLanguages[] = {
    {"ar", "Arabic"},     {"nl", "Dutch"},   {"en", "English"}, {"fr", "French"},
    {"de", "German"},     {"el", "Greek"},   {"it", "Italian"}, {"pl", "Polish"},
    {"pt", "Portuguese"}, {"ru", "Russian"}, {"es", "Spanish"}, {"tr", "Turkish"}};

// The row of kLanguages a stored code or a locale name ("pt_BR") selects:
// the last row whose code occurs in the text, English when none does.
int languageRow(const QString& codeOrLocale);
// The same among the languages offered; English must be one of them.
int languageRow(const QString& codeOrLocale, const QList<Language>& offered);

// The folder the translations are read from: "locale" in the application
// folder, or the one a test set.
QString translationsFolder();
void setTranslationsFolder(const QString& folder);

// The languages that can be chosen, in the table's order: English, which
// the program is written in, and each whose translation file
// ("strings.<code>.qm") is in the folder.
QList<Language> offeredLanguages(const QString& folder);

// The translation to load at start-up ("strings." followed by it): the
// stored code when it is one of the table's, the system locale's name when
// nothing is stored, otherwise none (empty), so that a stored text never
// becomes part of a file path.
QString translationName(const QString& storedCode, const QString& systemLocale);

// The general options page (category 9, in the "general" tab's group): the
// language, the song-end alert, the jog, scratch and cue sensitivities, the
// key notation, cueing to the first beat, the high-performance switch and
// the waveform colour theme. Further options have hidden controls; they are
// read, written back and published all the same.
//
// A deferred page: its edits reach the store and the published record at
// an accepted save. Three things act at once: the high-performance switch
// (announced with 17 while the window is open; a reload publishes the stored
// state back), the smooth-animation box and its frame rate. A chosen
// language is stored by the accepted save and needs a restart; the page
// says so when it is chosen.
class settings_general_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_general_ui(QWidget* parent = nullptr);
  ~settings_general_ui() override;

  void load_settings() override;
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;
  void default_settings() override;

  // The page's current values (what the next accepted save publishes).
  const cfg_general& currentValues() const { return m_current; }

  // Lists the themes of a colour file (by default colors.xml in the
  // application folder, which the constructor reads) in the theme box.
  void read_color_themes(const QString& path = QString());

 signals:
  // Declared for the page's callers; the colours and the performance switch
  // travel by the direct call and notifications 16 to 18 instead.
  void send_waveform_color_changed(int count, const quint32* colors);
  void send_setLowPerformance(bool low, bool loaded);

 public slots:
  void UpdateSlider(int value);
  void UpdateSliderSongEndAlert(int value);
  void UpdateSliderJogPitchBendSensitivity(int value);
  void UpdateSliderScratchSensitivity(int value);
  void UpdateSliderCueSensitivity(int value);
  void ToggleSmoothAnim(bool on);
  void UpdateSliderTargetFPS(int value);
  void languageChanged(int index);
  void VumeterTypeChanged(int) {}
  void VumeterDbOutputChanged(bool) {}
  void EQEnabled(bool on);
  void EQKillEnabled(bool on);
  void LimiterFilterEnabled(bool on);
  void HPEnabled(bool on);
  void waveform_color_changed(int index);

 private:
  void set_factory_defaults();
  int readKey(const char* key, int fallback) const;
  // The sliders, their labels and the radio pairs from the current values.
  void showValues();
  void hideFrames();
  // The language row from the stored code, or the system locale when none.
  void showStoredLanguage();
  void themeStepOfLoad();
  void publish();

  std::unique_ptr<Ui::settings_general_ui> m_form;
  cfg_general m_current;
  cfg_general m_defaults;
  WaveformThemes m_themes;
  QString m_chosenLanguage;  // stored by the next accepted save
  QList<Language> m_languages;  // the rows of the language box
};

}  // namespace dj
