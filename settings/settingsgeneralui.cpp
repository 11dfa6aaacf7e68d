/*
 * Moves the general options between the settings store, the form's controls and the published
 * settings record, and works out the interface language and translation folder. Loading fills
 * m_current from the store, with m_defaults as the fallback, and sets the controls from it; saving
 * writes to the store, loads again and publishes. apply_settings has to run before save_settings,
 * because a save that was not accepted just reloads the stored state. The EQ, kill, limiter,
 * high-performance, animation and frame rate slots bypass this and update the published record at
 * once.
 */
#include "settings/settingsgeneralui.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QMessageBox>
#include <iterator>

#include "app/appsettings.h"
#include "app/factorysettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/warningbox.h"
#include "settings/settingsstyles.h"
#include "ui_settingsgeneralui.h"

namespace dj {

namespace {

// The spelling is part of the stored key: changing it here would leave a language saved earlier
// unread.
const QString kLanguageKey = QStringLiteral("lang-file-sufix");
// Theme names longer than this (in pixels) are shown elided, in full as the
// item's tool tip.
constexpr int kThemeNameWidth = 300;

// The signal carries the category and no values, so the published record has to be updated before
// this is called.
void announce(SettingsCategory_enum category) {
  emit app_settings::instance().settings_changed(category);
}

// Switches are stored as the text "1" or "0"; load_settings reads them back as numbers and takes
// whatever is not 0 as on.
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

int languageRow(const QString& codeOrLocale) {
  return languageRow(codeOrLocale, QList<Language>(std::begin(kLanguages), std::end(kLanguages)));
}

// Matching is a case-sensitive substring test: "pt_BR" finds "pt" at row 8 of the full table,
// while "C" contains none of the codes and gives English, row 2. With just English and Portuguese
// offered, "pt_BR" gives row 1, so a row is meaningful only for the list it was computed from.
int languageRow(const QString& codeOrLocale, const QList<Language>& offered) {
  // Row 0 is the answer when the list has no English and nothing matches, and also for an empty
  // list.
  int row = 0;
  for (int i = 0; i < int(offered.size()); ++i)
    if (QLatin1String(offered[i].code) == QLatin1String("en")) row = i;
  for (int i = 0; i < int(offered.size()); ++i)
    if (codeOrLocale.contains(QLatin1String(offered[i].code))) row = i;
  return row;
}

namespace {
// A function-local static is built on first use, so it is ready whether the getter or the setter
// runs first.
QString& chosenTranslationsFolder() {
  static QString folder;
  return folder;
}
}  // namespace

// Looked up at each call, but a page lists its languages once, in its constructor, so a later
// change of folder does not reach a page already built.
QString translationsFolder() {
  const QString& chosen = chosenTranslationsFolder();
  return chosen.isEmpty() ? application_path() + QStringLiteral("/locale") : chosen;
}

// Setting an empty folder returns to the default one.
void setTranslationsFolder(const QString& folder) { chosenTranslationsFolder() = folder; }

// With strings.de.qm and strings.fr.qm in the folder the result is English, French, German as rows
// 0, 1 and 2. A directory of such a name does not count as a translation.
QList<Language> offeredLanguages(const QString& folder) {
  QList<Language> offered;
  for (const Language& language : kLanguages) {
    const QString code = QString::fromLatin1(language.code);
    if (code == QLatin1String("en") ||
        QFileInfo(folder + QStringLiteral("/strings.") + code + QStringLiteral(".qm")).isFile())
      offered << language;
  }
  return offered;
}

// Equality is required here, unlike the substring match in languageRow: a stored "pt" is returned,
// a stored "pt_BR" gives an empty name. The system locale is passed through unchecked, so "pt_BR"
// is returned as it is when nothing is stored.
QString translationName(const QString& storedCode, const QString& systemLocale) {
  if (storedCode.isEmpty()) return systemLocale;
  for (const Language& language : kLanguages)
    if (storedCode == QLatin1String(language.code)) return storedCode;
  return {};
}

// The order of steps matters: first positions are set before the slots are connected, the defaults
// before the load that falls back on them, and the themes are listed before the load picks one.
settings_general_ui::settings_general_ui(QWidget* parent)
    : settings_panel(Settings_General, parent), m_form(new Ui::settings_general_ui) {
  m_form->setupUi(this);
  Ui::settings_general_ui& f = *m_form;

  // Kept as a member because languageChanged turns a row of the box back into a code through it;
  // the list and the box must stay in the same order.
  m_languages = offeredLanguages(translationsFolder());
  for (const Language& language : std::as_const(m_languages))
    f.comboBox->addItem(QString::fromLatin1(language.name));
  // Nothing to choose without a translation.
  f.comboBox->setEnabled(m_languages.size() > 1);
  f.comboBox->setMaxVisibleItems(20);
  // Done before the connection, so that showing the stored language does not raise the restart
  // message.
  showStoredLanguage();
  connect(f.comboBox, &QComboBox::currentIndexChanged, this, &settings_general_ui::languageChanged);

  // The range comes first, since setValue limits the value to the range in force.
  f.Slider_max_file_size_decompression->setRange(0, 31);
  f.Slider_max_file_size_decompression->setValue(15);
  connect(f.Slider_max_file_size_decompression, &QSlider::valueChanged, this,
          &settings_general_ui::UpdateSlider);
  f.slider_song_end_alert->setValue(30);
  connect(f.slider_song_end_alert, &QSlider::valueChanged, this,
          &settings_general_ui::UpdateSliderSongEndAlert);
  connect(f.slider_jog_pitch_bend_sensitivity, &QSlider::valueChanged, this,
          &settings_general_ui::UpdateSliderJogPitchBendSensitivity);
  connect(f.slider_scratch_sensitivity, &QSlider::valueChanged, this,
          &settings_general_ui::UpdateSliderScratchSensitivity);
  connect(f.slider_cue_sensitivity, &QSlider::valueChanged, this,
          &settings_general_ui::UpdateSliderCueSensitivity);

  set_factory_defaults();

  connect(f.enable_smooth_animation, &QGroupBox::toggled, this,
          &settings_general_ui::ToggleSmoothAnim);
  connect(f.targetFPSHorizontalSlider, &QSlider::valueChanged, this,
          &settings_general_ui::UpdateSliderTargetFPS);
  // The slider's slot runs on a change, so the first text is set by hand.
  f.fpsDisplay->setText(tr("%1 FPS").arg(f.targetFPSHorizontalSlider->value()));

  read_color_themes();
  connect(f.waveform_theme_combobox, &QComboBox::currentIndexChanged, this,
          &settings_general_ui::waveform_color_changed);

  load_settings();
  publish();
  // The first save writes every key back (a fresh configuration receives
  // them all) and announces nothing but 16 and 18.
  setInitialised(false);
  // Without the accepted mark save_settings would reload and write nothing.
  setAccepted(true);
  save_settings();
  setInitialised(true);
  setAccepted(false);

  for (QWidget* hidden :
       {static_cast<QWidget*>(f._EQEnabledRadioButton),
        static_cast<QWidget*>(f._EQDisabledRadioButton),
        static_cast<QWidget*>(f._EQKillEnabledRadioButton),
        static_cast<QWidget*>(f._EQKillDisabledRadioButton),
        static_cast<QWidget*>(f._limiterEnabledRadioButton),
        static_cast<QWidget*>(f._limiterDisabledRadioButton), static_cast<QWidget*>(f._EQLabel),
        static_cast<QWidget*>(f._EQKillLabel), static_cast<QWidget*>(f._limiterLabel)})
    hidden->hide();

  // Connected last, so that the loads above announce nothing.
  connect(f._HPYesRadioButton, &QRadioButton::toggled, this, &settings_general_ui::HPEnabled);
}

// Defined here because the header just declares Ui::settings_general_ui, and unique_ptr needs the
// complete type to delete the form.
settings_general_ui::~settings_general_ui() = default;

// Takes the factory record but carries three fields over from m_defaults. load_settings and
// default_settings both copy m_defaults, so a reset leaves these switches as their slots last set
// them.
void settings_general_ui::set_factory_defaults() {
  // The EQ, kill and limiter switches keep what they were last switched to.
  cfg_general d = factory_general_settings();
  d.eqEnabled = m_defaults.eqEnabled;
  d.eqKillEnabled = m_defaults.eqKillEnabled;
  d.limiterEnabled = m_defaults.limiterEnabled;
  m_defaults = d;
}

int settings_general_ui::readKey(const char* key, int fallback) const {
  return readSetting(QString::fromLatin1(key), fallback);
}

// Rebuilds m_current from the store, dropping unsaved edits, and shows it. save_settings uses it
// both to discard edits that were not accepted and to pick up what it has just written.
void settings_general_ui::load_settings() {
  // Fields without a key below, such as eqEnabled, get their value from this copy.
  m_current = m_defaults;
  cfg_general& c = m_current;
  const cfg_general& d = m_defaults;
  c.maxFileSizeDecompression = readKey("max-file-size-decompression", d.maxFileSizeDecompression);
  c.skinResizingFast = readKey("skin-resizing-fast", d.skinResizingFast) != 0;
  c.pitchReset = readKey("pitch-reset", d.pitchReset) != 0;
  c.eqReset = readKey("EQ-reset", d.eqReset) != 0;
  c.fxReset = readKey("FX-reset", d.fxReset) != 0;
  c.autoPitchMatching = readKey("auto-pitch-matching", d.autoPitchMatching) != 0;
  c.autoCueFirstBeat = readKey("auto_cue_first_beat", d.autoCueFirstBeat) != 0;
  c.autoHeadphones = readKey("auto-headphones", d.autoHeadphones) != 0;
  c.cpuOptimization = readKey("cpu-optimization", d.cpuOptimization) != 0;
  c.songEndAlert = readKey("song-end-alert", d.songEndAlert);
  c.tonalityStandardNotation =
      readKey("tonality-standard-notation", d.tonalityStandardNotation) != 0;
  c.jogPitchBendSensitivity = readKey("jog-pitch-bend-sensitivity", d.jogPitchBendSensitivity);
  c.scratchSensitivity = readKey("scratch-sensitivity", d.scratchSensitivity);
  c.cueSensitivity = readKey("cue-sensitivity", d.cueSensitivity);
  c.highPerformance = QVariant(readKey("high_performance", d.highPerformance.toBool()) != 0);
  // A snapshot of the load: HPEnabled changes highPerformance but leaves this field alone.
  c.highPerformanceLoaded = c.highPerformance;

  showValues();
  m_form->line->hide();
  themeStepOfLoad();
  hideFrames();
  // A language chosen but not accepted is dropped.
  m_chosenLanguage.clear();
  // Unblocked, a row moving back would run languageChanged, which raises the message and marks the
  // stored language as a new choice.
  const QSignalBlocker quiet(m_form->comboBox);
  showStoredLanguage();
}

// Calls the slider slots directly instead of just moving the sliders, so that labels and m_current
// are set even when a slider already stands at the value and emits nothing.
void settings_general_ui::showValues() {
  Ui::settings_general_ui& f = *m_form;
  // A copy, because the slots called below write to m_current while it is being shown.
  const cfg_general c = m_current;
  UpdateSlider(c.maxFileSizeDecompression);
  UpdateSliderSongEndAlert(c.songEndAlert);
  UpdateSliderJogPitchBendSensitivity(c.jogPitchBendSensitivity);
  UpdateSliderScratchSensitivity(c.scratchSensitivity);
  UpdateSliderCueSensitivity(c.cueSensitivity);
  // Checks one button and leaves clearing the other to the radio buttons' exclusivity. Once the
  // page is built, a change of the high-performance pair also runs HPEnabled, which publishes the
  // value.
  auto pair = [](QRadioButton* yes, QRadioButton* no, bool on) {
    (on ? yes : no)->setChecked(true);
  };
  pair(f.radioSkinResizeFast, f.radioSkinResizeQuality, c.skinResizingFast);
  pair(f.radio_picth_reset_yes, f.radio_picth_reset_no, c.pitchReset);
  pair(f.radio_EQ_reset_yes, f.radio_EQ_reset_no, c.eqReset);
  pair(f.radio_FX_reset_yes, f.radio_FX_reset_no, c.fxReset);
  pair(f.radio_auto_pitch_match_yes, f.radio_auto_pitch_match_no, c.autoPitchMatching);
  pair(f._HPYesRadioButton, f._HPNoRadioButton, c.highPerformance.toBool());
  pair(f.radioAutoCueFirstBeatYes, f.radioAutoCueFirstBeatNo, c.autoCueFirstBeat);
  pair(f.radio_auto_headphones_yes, f.radio_auto_headphones_no, c.autoHeadphones);
  pair(f.radio_cpu_optimization_yes, f.radio_cpu_optimization_no, c.cpuOptimization);
  // Dynamic tempo is neither read from nor written to the store here; its pair follows the
  // published record.
  pair(f.radio_use_dynamic_tempo_yes, f.radio_use_dynamic_tempo_no,
       app_settings::published()->dynamic_tempo_estimation);
  pair(f.radio_standard, f.radio_clock, c.tonalityStandardNotation);
}

void settings_general_ui::hideFrames() {
  m_form->frame_scratch_master->hide();
  m_form->frame->hide();
  m_form->extraOptionsGeneralFrame->hide();
  m_form->enable_smooth_animation->hide();
}

// Reads the store and not m_chosenLanguage, so a pending choice is not shown. With nothing stored,
// a locale such as "de_DE" selects German if it is offered and English otherwise.
void settings_general_ui::showStoredLanguage() {
  QString code = settings_manager::instance()->value(Settings_General, kLanguageKey);
  if (code.isEmpty()) code = QLocale().name();
  m_form->comboBox->setCurrentIndex(languageRow(code, m_languages));
}

// Slider values come from m_current, switches from the radio buttons, which apart from the
// high-performance pair have no slot to keep m_current up to date. The reload after writing brings
// the switches into m_current, so it must come before publish.
void settings_general_ui::save_settings() {
  if (!accepted()) {
    load_settings();
    return;
  }
  Ui::settings_general_ui& f = *m_form;
  settings_manager* store = settings_manager::instance();
  auto write = [store](const char* key, const QString& text) {
    store->setValue(Settings_General, QString::fromLatin1(key), text);
  };
  // Taken from m_current because the slider stops at 31: a stored 40 is written back as 40.
  write("max-file-size-decompression", QString::number(m_current.maxFileSizeDecompression));
  write("skin-resizing-fast", flag(f.radioSkinResizeFast->isChecked()));
  write("pitch-reset", flag(f.radio_picth_reset_yes->isChecked()));
  write("EQ-reset", flag(f.radio_EQ_reset_yes->isChecked()));
  write("FX-reset", flag(f.radio_FX_reset_yes->isChecked()));
  write("auto-pitch-matching", flag(f.radio_auto_pitch_match_yes->isChecked()));
  write("auto_cue_first_beat", flag(f.radioAutoCueFirstBeatYes->isChecked()));
  write("auto-headphones", flag(f.radio_auto_headphones_yes->isChecked()));
  write("cpu-optimization", flag(f.radio_cpu_optimization_yes->isChecked()));
  write("song-end-alert", QString::number(m_current.songEndAlert));
  write("tonality-standard-notation", flag(f.radio_standard->isChecked()));
  write("jog-pitch-bend-sensitivity", QString::number(m_current.jogPitchBendSensitivity));
  write("scratch-sensitivity", QString::number(m_current.scratchSensitivity));
  write("cue-sensitivity", QString::number(m_current.cueSensitivity));
  write("high_performance", flag(f._HPYesRadioButton->isChecked()));
  // Without a choice the key is left alone, so a page that follows the system locale goes on doing
  // so. load_settings clears the choice, so this has to come before it.
  if (!m_chosenLanguage.isEmpty())
    store->setValue(Settings_General, kLanguageKey, m_chosenLanguage);
  m_themes.save();
  load_settings();
  publish();
  // The reload has just refreshed highPerformanceLoaded, so this tests the state written above.
  // The notification goes out on an accepted save with the mode off, whether or not it changed.
  if (!m_current.highPerformanceLoaded.toBool()) announce(Settings_Performance);
  if (initialised()) announce(Settings_General);
  // One acceptance covers one save; the next needs another apply_settings.
  setAccepted(false);
}

// Marks the page as accepted and leaves the storing to the save_settings that follows. Dynamic
// tempo has to be published here, because the reload inside that save sets its buttons from the
// published record and would otherwise undo the edit.
bool settings_general_ui::apply_settings() {
  const bool dynamicTempo = m_form->radio_use_dynamic_tempo_yes->isChecked();
  app_settings::update(
      [dynamicTempo](published_settings& s) { s.dynamic_tempo_estimation = dynamicTempo; });
  setAccepted(true);
  return true;
}

// Restores the dynamic tempo pair alone. Other edits stay in the controls until a load, or a save
// that was not accepted, drops them.
void settings_general_ui::cancel_settings() {
  if (app_settings::published()->dynamic_tempo_estimation)
    m_form->radio_use_dynamic_tempo_yes->setChecked(true);
  else
    m_form->radio_use_dynamic_tempo_no->setChecked(true);
  setAccepted(false);
}

// The language, the smooth animation and its frame rate stay as they are.
void settings_general_ui::default_settings() {
  // Nothing is stored here: the defaults stay in m_current and the controls until an accepted
  // save. A change of the high-performance pair is still published at once by its slot.
  set_factory_defaults();
  m_current = m_defaults;
  showValues();
  m_form->line->hide();
  themeStepOfLoad();
  hideFrames();
}

// Replaces the whole general_options record, so m_current must also hold the right EQ, kill and
// limiter states, not just the fields that have keys.
void settings_general_ui::publish() {
  const cfg_general values = m_current;
  app_settings::update([&values](published_settings& s) { s.general_options = values; });
}

// Each slider slot shows the value, moves the slider (which keeps it within
// its range and, when it moved, enters the slot again with the limited
// value) and keeps the value itself: a stored number outside the range stays.
void settings_general_ui::UpdateSlider(int value) {
  // With the slider at 15, a stored 40 first shows "40 Min"; setValue then stops at 31 and enters
  // the slot again, which shows "31 Min" and keeps 31. Back in the outer call, the last line keeps
  // 40.
  m_form->label__max_file_size_decompression->setText(
      value == 30 ? QStringLiteral("Always") : QString::number(value) + QStringLiteral(" Min"));
  m_form->Slider_max_file_size_decompression->setValue(value);
  // Has to follow setValue, whose nested call may have stored the limited value.
  m_current.maxFileSizeDecompression = value;
}

void settings_general_ui::UpdateSliderSongEndAlert(int value) {
  m_form->label_song_end_alert_seconds->setText(QString::number(value) + QStringLiteral(" s"));
  m_form->slider_song_end_alert->setValue(value);
  m_current.songEndAlert = value;
}

void settings_general_ui::UpdateSliderJogPitchBendSensitivity(int value) {
  m_form->label_jog_pitch_bend_sensitivity_percentage->setText(QString::number(value) +
                                                               QStringLiteral(" %"));
  m_form->slider_jog_pitch_bend_sensitivity->setValue(value);
  m_current.jogPitchBendSensitivity = value;
}

void settings_general_ui::UpdateSliderScratchSensitivity(int value) {
  m_form->label_scratch_sensitivity_percentage->setText(QString::number(value) +
                                                        QStringLiteral(" %"));
  m_form->slider_scratch_sensitivity->setValue(value);
  m_current.scratchSensitivity = value;
}

void settings_general_ui::UpdateSliderCueSensitivity(int value) {
  m_form->label_cue_sensitivity_percentage->setText(QString::number(value) + QStringLiteral(" %"));
  m_form->slider_cue_sensitivity->setValue(value);
  m_current.cueSensitivity = value;
}

// Returning on an unchanged state avoids an announcement when the box is merely set to match the
// record. The record is updated before the announcement, so that listeners read the new state.
void settings_general_ui::ToggleSmoothAnim(bool on) {
  if (on == app_settings::published()->smooth_animation) return;
  app_settings::update([on](published_settings& s) { s.smooth_animation = on; });
  m_form->targetFPSHorizontalSlider->setEnabled(on);
  announce(Settings_General);
}

// Publishes the rate at once but, unlike ToggleSmoothAnim, sends no notification.
void settings_general_ui::UpdateSliderTargetFPS(int value) {
  app_settings::update([value](published_settings& s) { s.target_fps = float(value); });
  m_form->fpsDisplay->setText(tr("%1 FPS").arg(m_form->targetFPSHorizontalSlider->value()));
}

// The choice is stored by the next accepted save and takes effect at the
// next start, which the user is told at once.
void settings_general_ui::languageChanged(int index) {
  // A combo box reports -1 when it has no current row, which must not reach the list access below.
  if (index < 0 || index >= int(m_languages.size())) return;
  m_chosenLanguage = QString::fromLatin1(m_languages[index].code);
  WarningBoxSpec spec;
  spec.title = tr("Orvato");
  spec.text = QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">") +
              tr("In order for the language change to take effect you must restart the "
                 "application!") +
              QStringLiteral("</center>");
  spec.buttons = {{tr("Ok"), QMessageBox::AcceptRole}};
  spec.boxStyleSheet = QString::fromLatin1(settings_styles::kMessage);
  std::unique_ptr<QMessageBox> box = makeWarningBox(nullptr, spec);
  MessageBoxProvider::exec(*box);
}

// m_defaults changes too, because load_settings starts from it and reads no key for this switch;
// otherwise the next reload would undo it. Just one field of the published record is touched, so
// unsaved edits in m_current are not published along with it.
void settings_general_ui::EQEnabled(bool on) {
  m_current.eqEnabled = m_defaults.eqEnabled = on;
  app_settings::update([on](published_settings& s) { s.general_options.eqEnabled = on; });
  announce(Settings_EqEnabled);
}

void settings_general_ui::EQKillEnabled(bool on) {
  m_current.eqKillEnabled = m_defaults.eqKillEnabled = on;
  app_settings::update([on](published_settings& s) { s.general_options.eqKillEnabled = on; });
  announce(Settings_EqKill);
}

void settings_general_ui::LimiterFilterEnabled(bool on) {
  m_current.limiterEnabled = m_defaults.limiterEnabled = on;
  app_settings::update([on](published_settings& s) { s.general_options.limiterEnabled = on; });
  announce(Settings_Limiter);
}

// Live while the window is open: the mixer page follows at once (17).
void settings_general_ui::HPEnabled(bool on) {
  // Here m_defaults serves as the fallback for a missing key: a stored value wins at the next
  // load, and set_factory_defaults replaces it.
  m_current.highPerformance = m_defaults.highPerformance = QVariant(on);
  app_settings::update([on](published_settings& s) { s.general_options.highPerformance = on; });
  announce(Settings_Headphones);
}

// Row n of the box must stay theme n of m_themes, since waveform_color_changed and themeStepOfLoad
// pass plain row numbers between them.
void settings_general_ui::read_color_themes(const QString& path) {
  QComboBox* box = m_form->waveform_theme_combobox;
  // Clearing the box and adding its first item change the current row, which would otherwise
  // select a theme through waveform_color_changed.
  const QSignalBlocker quiet(box);
  box->clear();
  m_themes.read(path.isEmpty() ? application_path() + QStringLiteral("/colors.xml") : path);
  const QFontMetrics metrics(box->font());
  for (const waveform_color_theme& theme : m_themes.themes()) {
    const QString shown = metrics.elidedText(theme.name, Qt::ElideRight, kThemeNameWidth);
    box->addItem(shown);
    if (shown != theme.name) box->setItemData(box->count() - 1, theme.name, Qt::ToolTipRole);
  }
}

void settings_general_ui::waveform_color_changed(int index) { m_themes.select(index); }

// A negative row leaves the box as it is. A row other than the current one also runs
// waveform_color_changed, so the theme is selected the same way as by the user.
void settings_general_ui::themeStepOfLoad() {
  const int row = m_themes.load();
  if (row >= 0) m_form->waveform_theme_combobox->setCurrentIndex(row);
}

}  // namespace dj
