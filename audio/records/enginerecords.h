#pragma once

// The small value records the engine sends and receives. All are plain
// values copied by value; strings inside them are implicitly shared.

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <array>

namespace dj {

// The payload of every error signal.
struct UIDJError {
  int code = 0;      // the category, or 9 (devices work again), 1 (no sound card)
  QString message;   // translated text, may be empty
  int priority = 0;  // smaller wins in the message views
  int deck = 0;      // deck number, action channel, or 0
  bool operator==(const UIDJError&) const = default;
};

// Every play position the views draw, in seconds, -1.0 when there is
// nothing to show.
struct AudioSongPos {
  static constexpr int kDecks = 2;
  static constexpr int kPads = 4;
  std::array<double, kDecks> deck{-1.0, -1.0};
  std::array<std::array<double, kPads>, kDecks> sampler{
      {{-1.0, -1.0, -1.0, -1.0}, {-1.0, -1.0, -1.0, -1.0}}};
  std::array<double, kDecks> sequencer{-1.0, -1.0};
  bool operator==(const AudioSongPos&) const = default;
};

// The meters: nine floats in this order (controllers read them by index).
struct VisualsSource {
  float reserved = 0.0f;
  float cpuLoad = 0.0f;               // 0..1
  float battery = 0.0f;               // 0..1, 1 when there is no battery
  std::array<float, 2> levelLeft{};   // per deck
  std::array<float, 2> levelRight{};  // per deck
  std::array<float, 2> spare{};       // always 0
  bool operator==(const VisualsSource&) const = default;
};
static_assert(sizeof(VisualsSource) == 9 * sizeof(float));

// A parameter as the views show it: steps on the 0..32766 control scale,
// the value in its own unit and the default.
struct AudioProp {
  double steps = 0.0;
  double value = 0.0;
  double defaultValue = 0.0;
  bool operator==(const AudioProp&) const = default;
};

struct AutomixOptions {
  int first = 0;        // stored, not used by the engine
  int fadeSeconds = 4;  // crossfade length and end-of-track warning
  bool operator==(const AutomixOptions&) const = default;
};

// An effect slot's limit (104) or a bank's wetness limit (105).
struct AUDIOEffectLimitInfo {
  int bank = 0;          // 0 or 1
  bool isLower = false;  // lower or upper limit
  int value = 0;         // 0..32766
  int slot = 0;          // 1..3, 0 for the wetness limits
  bool operator==(const AUDIOEffectLimitInfo&) const = default;
};

struct velocity_data {
  int hasVelocity = 0;  // non-zero when the controller message carried one
  int velocity = 0;     // 0..32766
  bool operator==(const velocity_data&) const = default;
};

struct AudioRecord {
  QString path;       // the recording's file, empty when none
  int recording = 0;  // 1 while the recorder's thread runs
  bool operator==(const AudioRecord&) const = default;
};

// An analysis progress report; the engine only copies it.
struct AudioAnalyzeData {
  int status = 0;  // 1 progress, 2 finished, 3 error
  UIDJError error;
  QString path;
  float percent = 0.0f;
  float bpm = 0.0f;
  int key = -1;
  bool flag = false;
  int done = 0;
  int total = 0;
  float loudness = 0.0f;
  double lengthSeconds = 0.0;  // finished: what the analysis decoded
  bool operator==(const AudioAnalyzeData&) const = default;
};

class Virtual_panel;

// A request to show or hide skin panels.
struct Panel_info {
  QString name;  // the panel text
  QStringList visible_panels;
  QHash<QString, QList<Virtual_panel*>> panels;  // panels by name, not owned
  QHash<int, QStringList> panel_groups;          // panel names by group
  // Per panel name, the group of each registered object: what the engine
  // keeps in place of the widgets, which only the GUI thread may touch.
  QHash<QString, QList<int>> panel_groups_by_name;
  bool operator==(const Panel_info&) const = default;
};

}  // namespace dj

Q_DECLARE_METATYPE(dj::UIDJError)
Q_DECLARE_METATYPE(dj::AudioSongPos)
Q_DECLARE_METATYPE(dj::VisualsSource)
Q_DECLARE_METATYPE(dj::AudioProp)
Q_DECLARE_METATYPE(dj::AutomixOptions)
Q_DECLARE_METATYPE(dj::AUDIOEffectLimitInfo)
Q_DECLARE_METATYPE(dj::velocity_data)
Q_DECLARE_METATYPE(dj::AudioRecord)
Q_DECLARE_METATYPE(dj::AudioAnalyzeData)
Q_DECLARE_METATYPE(dj::Panel_info)
