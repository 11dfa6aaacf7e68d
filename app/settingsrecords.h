#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QVariant>

// The settings records that the settings pages publish for the rest of the
// program (see app/appsettings.h). Plain values, copied whole.

// Mixer settings, also handed to the engine as one value.
struct cfg_mixer {
  int crossfaderType = 0;  // 0 Mix, 1 Scratch, 2 Custom
  // Crossfader curves: x the fader position 0..100, y the attenuation in
  // percent (0 full level, 100 silent), ascending x from 0 to 100.
  QList<QPointF> curveA;
  QList<QPointF> curveB;
  int eqType = 0;  // 0 normal, 1 smooth, 2 hard, 3 EQ off (low performance)
  bool autoGain = false;
  int gainLowerLimit = 0;  // -100..0
  int gainUpperLimit = 0;  // 0..100
};

// Library browser settings.
struct cfg_browser {
  // The tree's sections: all shown until the settings say otherwise.
  bool showExplorer = true;
  bool showSoundLibraries = true;
  bool showPlaylists = true;
  bool showRecordings = true;
  bool showITunes = true;
  bool showHistory = true;
  int trackCover = 0;
  bool writeTags = false;
  QMap<QString, QString> genres;  // genre name to colour name
  QString databasePath;
  QString highlightColor;
  float colorIntensity = 0;
};

// The general options block.
struct cfg_general {
  int maxFileSizeDecompression = 0;  // minutes
  bool skinResizingFast = false;
  bool pitchReset = false;
  bool eqReset = false;
  bool fxReset = false;
  bool autoPitchMatching = false;
  bool autoHeadphones = false;
  bool cpuOptimization = false;
  int songEndAlert = 0;  // seconds before the end of a track
  bool tonalityStandardNotation = false;
  int jogPitchBendSensitivity = 0;
  int scratchSensitivity = 0;
  int cueSensitivity = 0;
  bool autoCueFirstBeat = false;
  bool eqKillEnabled = true;
  bool eqEnabled = true;
  bool limiterEnabled = true;
  QVariant highPerformance;        // live: a bool once the general page has loaded
  QVariant highPerformanceLoaded;  // as the page's last load found it
  bool operator==(const cfg_general&) const = default;
};

namespace dj::audio {

// Recording settings.
struct record_options {
  double file_size = 0;  // split size in units of 1024 bytes
  QString directory;
  QString filename;
  QString encoder;  // the external MP3 encoder
  int format = 0;   // 0 WAV, 1 MP3
  int bitrate = 0;  // kbit/s
};

}  // namespace dj::audio

Q_DECLARE_METATYPE(cfg_mixer)
