#pragma once

#include <QColor>
#include <QObject>
#include <array>
#include <functional>
#include <memory>

#include "app/consoleid.h"
#include "app/controlvalue.h"
#include "app/mappingpairs.h"
#include "app/settingscategory.h"
#include "app/settingsrecords.h"
#include "app/uiactions.h"

namespace dj {

// The settings the settings pages publish for the engine, decks, recorder,
// views and controllers, as one immutable snapshot.
struct published_settings {
  std::array<QColor, 2> deck_colors;  // per deck; invalid until a skin sets them
  int output_samplerate = 44100;      // Hz
  int output_option = 0;
  int output_latency = 0;  // frames
  bool output_flag = false;
  audio::record_options record_options;
  cfg_browser browser_options;
  cfg_general general_options;
  cfg_mixer mixer_options;
  bool analysis_option = false;
  bool touch_used = false;                // a touch input has been seen
  bool smooth_animation = false;          // waveforms scroll on their own clock
  float target_fps = 0.0f;                // that clock's rate; 0 until the user sets one
  bool dynamic_tempo_estimation = false;  // for the track analysis
  // The controllers the hardware page configured (chosen and present, as
  // the controller hub opens them), and the mapping chosen for each.
  QList<console_id> controller_list;
  QList<mapping_pair> mapping_pairs;
  bool learn_mode = false;                // views and controllers report instead of acting
};

// The meeting point of the settings: announces that a category changed,
// relays the learn events of the mapping editors, and holds the published
// settings. One object for the whole run.
//
// Readers on any thread take published() and keep the snapshot as long as
// they need consistent values; the GUI thread replaces it with update() and
// then emits settings_changed with the category:
//
//   dj::app_settings::update([](dj::published_settings& s) { s.mixer_options.eqType = 3; });
//   emit dj::app_settings::instance().settings_changed(Settings_Mixer);
class app_settings : public QObject {
  Q_OBJECT
 public:
  using Snapshot = std::shared_ptr<const published_settings>;

  static app_settings& instance();

  // The current values; never null. Lock-free for readers.
  static Snapshot published();
  // Copies the current values, lets edit change the copy and publishes it.
  // Writers are serialised, so concurrent updates never lose each other.
  static void update(const std::function<void(published_settings&)>& edit);

 signals:
  void control_learned(UIActionEnum action, int channel, const control_value& value);
  // The controller's identity and its raw message, from an input thread.
  void midi_control_learned(const console_id& id, qint32 message);
  void settings_changed(SettingsCategory_enum category);

 private:
  app_settings();
  Snapshot m_published;
};

// Registers the vocabulary's types for queued signals, under their full and
// their short names ("UIActionEnum", "control_value", "SettingsCategory_enum",
// "cfg_mixer", "console_id"). Safe to call more than once.
void register_core_metatypes();

}  // namespace dj
