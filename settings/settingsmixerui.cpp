/*
 * Keeps the mixer options in a working copy, m_settings, which the radio buttons, sliders and
 * stored keys feed, and hands it to the store and the published record at an accepted save. The
 * curves live in the canvas: checking a radio button puts a preset there, loading may replace it
 * with stored points, and saving reads them back. The EQ type is also tied to the high performance
 * switch, whose notifications enable or lock its combo box; one of them can write the store at
 * once, without an accepted save.
 */
#include "settings/settingsmixerui.h"

#include "app/appsettings.h"
#include "app/factorysettings.h"
#include "app/settingsmanager.h"
#include "settings/hoverpoints.h"
#include "settings/mixerwidget.h"
#include "settings/settingsstyles.h"
#include "ui_settingsmixerui.h"

namespace dj {

namespace {

// The last EQ index: the upper bound of a valid stored type, and the value held while high
// performance is off.
constexpr int kLowPerformance = 3;

// A preset's curves on the canvas.
QPolygonF presetA(int type) { return QPolygonF(crossfader_preset(type).deckA); }
QPolygonF presetB(int type) { return QPolygonF(crossfader_preset(type).deckB); }

// The argument last must be the curve's highest index, 3 for a curve of four points, or an inner
// point is locked instead of the right end.
void lockEnds(HoverPoints* points, int last) {
  points->setLock(0, HoverPoints::LockToLeft);
  points->setLock(last, HoverPoints::LockToRight);
}

// The stored map of a curve and the published curve in percent.
QMap<QString, QString> curveMap(const QPolygonF& points, QChar prefix, QList<QPointF>* percent) {
  // A key is the prefix and the point's index, so a first point of deck A at (12, 34) becomes L0 =
  // "12,34". The map holds canvas coordinates; the percent list is what goes into the published
  // record.
  QMap<QString, QString> map;
  percent->clear();
  for (int i = 0; i < points.size(); ++i) {
    const QPointF& p = points.at(i);
    map.insert(prefix + QString::number(i),
               QString::number(p.x(), 'g', 6) + QLatin1Char(',') + QString::number(p.y(), 'g', 6));
  }
  *percent = crossfader_percent(points);
  return map;
}

}  // namespace

settings_mixer_ui::settings_mixer_ui(QWidget* parent)
    : settings_panel(Settings_Mixer, parent), m_form(new Ui::settings_mixer_ui) {
  m_form->setupUi(this);
  Ui::settings_mixer_ui& f = *m_form;
  for (QSlider* slider : {f.gainSliderLower, f.gainSliderUpper}) {
    slider->setRange(0, 100);
    slider->setValue(10);
  }
  // sliderMoved reports dragging only, so the setValue() calls inside the two slots do not start
  // them again.
  connect(f.gainSliderLower, &QSlider::sliderMoved, this,
          &settings_mixer_ui::UpdateSliderGainLower);
  connect(f.gainSliderUpper, &QSlider::sliderMoved, this,
          &settings_mixer_ui::UpdateSliderGainUpper);
  connect(f.m_CrossFader, &MixerWidget::colorsChanged, this, &settings_mixer_ui::pointsUpdated);
  // Connected before the settings are loaded, because loading relies on the toggled signals to put
  // a preset on the canvas.
  connect(f.radioMix, &QRadioButton::toggled, this, &settings_mixer_ui::CrossFaderTypeMix);
  connect(f.radioScratch, &QRadioButton::toggled, this, &settings_mixer_ui::CrossFaderTypeScratch);
  connect(f.radioCustom, &QRadioButton::toggled, this, &settings_mixer_ui::CrossFaderTypeCustom);
  set_factory_defaults();
  f.label_3->hide();
  f.frameGain->hide();
  load_settings();
  setAccepted(true);
  // Writes the loaded values back and publishes them. Without the accepted flag set above, the
  // call would return at once.
  save_settings();
  // Connected after the first save, so that save's own notification does not come back here.
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &settings_mixer_ui::receiveSettingsChanged);
  connect(f.btnDefault, &QPushButton::clicked, this, &settings_mixer_ui::default_settings);
  f.btnDefault->setStyleSheet(QString::fromLatin1(settings_styles::kCancelButton));
}

settings_mixer_ui::~settings_mixer_ui() = default;

MixerWidget* settings_mixer_ui::canvas() const { return m_form->m_CrossFader; }

void settings_mixer_ui::set_factory_defaults() {
  // The curves come from the canvas, which the Mix preset sets.
  m_defaults = factory_mixer_settings();
  m_defaults.curveA.clear();
  m_defaults.curveB.clear();
}

bool settings_mixer_ui::liveHighPerformance() const {
  return app_settings::published()->general_options.highPerformance.toBool();
}

// Runs when a radio button becomes checked, and replaces both decks' points. Type 2 ends with
// editable curves, types 0 and 1 with fixed ones. The index 3 passed to lockEnds() presumes
// presets of four points.
void settings_mixer_ui::applyPreset(int type) {
  m_settings.crossfaderType = type;
  MixerWidget* canvas = m_form->m_CrossFader;
  if (type == 2) {
    canvas->deckA()->setEditable(true);
    canvas->deckB()->setEditable(true);
  }
  canvas->deckA()->setPoints(presetA(type));
  canvas->deckB()->setPoints(presetB(type));
  lockEnds(canvas->deckA(), 3);
  lockEnds(canvas->deckB(), 3);
  if (type != 2) {
    canvas->deckA()->setEditable(false);
    canvas->deckB()->setEditable(false);
  }
  canvas->update();
}

// The button that loses its check emits toggled too, so only the newly checked one may set the
// type.
void settings_mixer_ui::CrossFaderTypeMix(bool checked) {
  if (checked) applyPreset(0);
}
void settings_mixer_ui::CrossFaderTypeScratch(bool checked) {
  if (checked) applyPreset(1);
}
void settings_mixer_ui::CrossFaderTypeCustom(bool checked) {
  if (checked) applyPreset(2);
}

// Reaches the canvas only through the toggled signal, which a button that is already checked does
// not emit. Numbers other than 0 and 1 select Custom.
void settings_mixer_ui::UpdateRadioCrossFader(int type) {
  (type == 0   ? m_form->radioMix
   : type == 1 ? m_form->radioScratch
               : m_form->radioCustom)
      ->setChecked(true);
}

// Looks the keys up by index instead of walking the map, where "L10" sorts before "L2". An entry
// that is missing, has fewer than two parts or does not parse as integers adds no point and is not
// counted, so a result below map.size() reveals a damaged map.
int settings_mixer_ui::readCurve(const QMap<QString, QString>& map, QChar prefix,
                                 QPolygonF* points) {
  int counted = 0;
  for (int i = 0; i < map.size(); ++i) {
    const QStringList parts = map.value(prefix + QString::number(i)).split(QLatin1Char(','));
    if (parts.size() < 2) continue;
    bool xOk = false, yOk = false;
    const int x = parts.at(0).toInt(&xOk, 10);
    const int y = parts.at(1).toInt(&yOk, 10);
    if (!xOk || !yOk) continue;
    points->append(QPointF(x, y));
    ++counted;
  }
  return counted;
}

void settings_mixer_ui::load_settings() {
  // The defaults carry no curves, so both percent lists are empty from here until an accepted save
  // fills them from the canvas.
  m_settings = m_defaults;
  m_settings.crossfaderType = readSetting(QStringLiteral("crossfader_type"), 0);
  // Only the four EQ definitions exist: any other number is malformed.
  const int eqType = readSetting(QStringLiteral("eq_type"), m_defaults.eqType);
  // The default replaces the bad number in the store as well, so a 4 or -1 does not return at the
  // next load.
  if (eqType < 0 || eqType > kLowPerformance) {
    settings_manager::instance()->setValue(Settings_Mixer, QStringLiteral("eq_type"),
                                           QString::number(m_defaults.eqType));
    m_settings.eqType = m_defaults.eqType;
  } else {
    m_settings.eqType = eqType;
  }
  m_settings.autoGain = readSetting(QStringLiteral("autogain"), m_defaults.autoGain) != 0;
  m_settings.gainLowerLimit =
      readSetting(QStringLiteral("gain_lower_limit"), m_defaults.gainLowerLimit);
  m_settings.gainUpperLimit =
      readSetting(QStringLiteral("gain_upper_limit"), m_defaults.gainUpperLimit);

  settings_manager* store = settings_manager::instance();
  const QMap<QString, QString> mapA =
      store->values(Settings_Mixer, QStringLiteral("crossfader_deck_a"));
  const QMap<QString, QString> mapB =
      store->values(Settings_Mixer, QStringLiteral("crossfader_deck_b"));
  Ui::settings_mixer_ui& f = *m_form;
  // Each deck needs at least the two end points that get locked.
  bool stored = mapA.size() >= 2 && mapB.size() >= 2;
  QPolygonF deckA, deckB;
  if (stored) {
    const int counted =
        readCurve(mapA, QLatin1Char('L'), &deckA) + readCurve(mapB, QLatin1Char('R'), &deckB);
    // All or nothing: with four entries per deck, one unreadable entry gives 7 against 8 and
    // neither stored curve is used.
    stored = counted == mapA.size() + mapB.size();
  }
  if (!stored) {
    f.radioMix->setChecked(true);
    m_settings.crossfaderType = 0;  // also when Mix was checked already
  } else {
    // Must come before setPoints(), since checking a button loads its preset and would overwrite
    // the stored curves.
    UpdateRadioCrossFader(m_settings.crossfaderType);
    MixerWidget* canvas = f.m_CrossFader;
    canvas->deckA()->setPoints(deckA);
    canvas->deckB()->setPoints(deckB);
    lockEnds(canvas->deckA(), int(mapA.size()) - 1);
    lockEnds(canvas->deckB(), int(mapB.size()) - 1);
    canvas->update();
  }
  f._eqTypeComboBox->setCurrentIndex(m_settings.eqType);
  f._eqTypeComboBox->setEnabled(liveHighPerformance());
  // The limit is kept as a negative number while the slider counts upwards: -90 puts it at 90.
  UpdateSliderGainLower(-m_settings.gainLowerLimit);
  UpdateSliderGainUpper(m_settings.gainUpperLimit);
  (m_settings.autoGain ? f.radio_autogain_yes : f.radio_autogain_no)->setChecked(true);
}

void settings_mixer_ui::save_settings() {
  if (!accepted()) return;
  Ui::settings_mixer_ui& f = *m_form;
  settings_manager* store = settings_manager::instance();
  auto write = [store](const char* key, int value) {
    store->setValue(Settings_Mixer, QString::fromLatin1(key), QString::number(value));
  };
  m_settings.eqType = f._eqTypeComboBox->currentIndex();
  write("crossfader_type", m_settings.crossfaderType);
  // curveMap() also fills the curve list in m_settings, so both decks must be done before the
  // record is copied for publishing.
  store->setValues(
      Settings_Mixer, QStringLiteral("crossfader_deck_a"),
      curveMap(f.m_CrossFader->deckA()->points(), QLatin1Char('L'), &m_settings.curveA));
  store->setValues(
      Settings_Mixer, QStringLiteral("crossfader_deck_b"),
      curveMap(f.m_CrossFader->deckB()->points(), QLatin1Char('R'), &m_settings.curveB));
  m_settings.autoGain = f.radio_autogain_yes->isChecked();
  write("autogain", m_settings.autoGain);
  const cfg_mixer values = m_settings;
  app_settings::update([&values](published_settings& s) { s.mixer_options = values; });
  // Sent after the update, so that a listener reading the published record finds the new values.
  emit app_settings::instance().settings_changed(Settings_Mixer);
  emit MixerValuesChanged(values);
  write("eq_type", m_settings.eqType);
  write("gain_lower_limit", m_settings.gainLowerLimit);
  write("gain_upper_limit", m_settings.gainUpperLimit);
  // One acceptance covers one save.
  setAccepted(false);
}

bool settings_mixer_ui::apply_settings() {
  setAccepted(true);
  return true;
}

void settings_mixer_ui::cancel_settings() { setAccepted(false); }

void settings_mixer_ui::default_settings() {
  set_factory_defaults();
  // The defaults hold empty curve lists, so the current ones are carried across the assignment.
  const QList<QPointF> curveA = m_settings.curveA, curveB = m_settings.curveB;
  m_settings = m_defaults;
  m_settings.curveA = curveA;
  m_settings.curveB = curveB;
  m_form->radioMix->setChecked(true);
  m_form->_eqTypeComboBox->setCurrentIndex(m_settings.eqType);
  m_form->_eqTypeComboBox->setEnabled(liveHighPerformance());
  UpdateSliderGainLower(90);
  UpdateSliderGainUpper(80);
  (m_settings.autoGain ? m_form->radio_autogain_yes : m_form->radio_autogain_no)->setChecked(true);
}

// Takes the positive slider position and keeps its negative as the limit: 90 shows "-90 dB" and
// sets gainLowerLimit to -90.
void settings_mixer_ui::UpdateSliderGainLower(int pos) {
  m_form->labelGainLower->setText(QString::number(-pos) + QStringLiteral(" dB (Max Attenaution)"));
  m_settings.gainLowerLimit = -pos;
  m_form->gainSliderLower->setValue(pos);
}

void settings_mixer_ui::UpdateSliderGainUpper(int pos) {
  m_form->labelGainUpper->setText(QString::number(pos) + QStringLiteral(" xdB (Max Gain)"));
  m_settings.gainUpperLimit = pos;
  m_form->gainSliderUpper->setValue(pos);
}

// Other categories are ignored, among them Settings_Mixer, which this page emits itself.
void settings_mixer_ui::receiveSettingsChanged(SettingsCategory_enum cat) {
  const cfg_general& general = app_settings::published()->general_options;
  if (cat == Settings_Headphones)  // 17: the live high-performance switch
    set_eq_type_enabled(general.highPerformance.toBool(), false);
  else if (cat == Settings_Performance)  // 18: saved with high performance off
    set_eq_type_enabled(general.highPerformanceLoaded.toBool(), true);
}

// Enabling looks for a type other than 3 in the combo box, then in the published record, then in
// the defaults. After a live switch-off with a published type of 1 the box shows 3, so switching
// on brings back 1. Disabling with store set publishes and writes the 3 immediately.
void settings_mixer_ui::set_eq_type_enabled(bool enabled, bool store) {
  int type = kLowPerformance;
  if (enabled) {
    type = m_form->_eqTypeComboBox->currentIndex();
    if (type == kLowPerformance) type = app_settings::published()->mixer_options.eqType;
    if (type == kLowPerformance) type = m_defaults.eqType;
  }
  m_settings.eqType = type;
  m_form->_eqTypeComboBox->setCurrentIndex(type);
  m_form->_eqTypeComboBox->setEnabled(enabled);
  if (store && !enabled) {
    app_settings::update([](published_settings& s) { s.mixer_options.eqType = kLowPerformance; });
    settings_manager::instance()->setValue(Settings_Mixer, QStringLiteral("eq_type"),
                                           QString::number(kLowPerformance));
    emit app_settings::instance().settings_changed(Settings_Mixer);
  }
}

}  // namespace dj
