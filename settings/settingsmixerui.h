#pragma once

#include <QPolygonF>
#include <memory>

#include "app/settingspanel.h"
#include "app/settingsrecords.h"

namespace Ui {
class settings_mixer_ui;
}

class MixerWidget;

namespace dj {

// The mixer page (category 10): the crossfader curve type (Mix, Scratch,
// or Custom, whose curves are dragged on the canvas), the decks' EQ type
// and automatic gain. A deferred page that never vetoes: edits reach the
// store, the published record and the engine (MixerValuesChanged) at an
// accepted save; Cancel leaves them in the page until the next load. While
// high performance is off (notifications 17 and 18 of the general page)
// the EQ type is held at "Low Performance".
class settings_mixer_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_mixer_ui(QWidget* parent = nullptr);
  ~settings_mixer_ui() override;

  void load_settings() override;
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;

  // The page's current mixer settings.
  const cfg_mixer& mixerSettings() const { return m_settings; }
  MixerWidget* canvas() const;

 signals:
  void MixerValuesChanged(cfg_mixer values);

 public slots:
  void CrossFaderTypeMix(bool checked);
  void CrossFaderTypeScratch(bool checked);
  void CrossFaderTypeCustom(bool checked);
  void pointsUpdated() {}
  void UpdateRadioCrossFader(int type);
  void UpdateSliderGainLower(int pos);
  void UpdateSliderGainUpper(int pos);
  void receiveSettingsChanged(SettingsCategory_enum cat);
  void default_settings() override;

 private:
  void set_factory_defaults();
  void applyPreset(int type);
  void set_eq_type_enabled(bool enabled, bool store);
  bool liveHighPerformance() const;
  // Reads a stored curve map ("L0".."Ln" or "R0".."Rn"); the points and how
  // many entries were readable.
  static int readCurve(const QMap<QString, QString>& map, QChar prefix, QPolygonF* points);

  std::unique_ptr<Ui::settings_mixer_ui> m_form;
  cfg_mixer m_settings;  // the current values
  cfg_mixer m_defaults;
};

}  // namespace dj
