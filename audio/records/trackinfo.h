#pragma once

// What the library knows of a file and the track record a deck keeps for
// its loaded file.

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QVector>

#include "audio/records/deckrecords.h"

namespace dj {

// Filled by the library and by tag reading; the engine only copies it.
struct AudioMediaInfo {
  int deck = 0;  // the deck the information is for, 0 when none
  QString path;  // absolute path
  QString fileName;
  QString artist;
  QString title;
  QString album;
  QString genre;
  QString year;
  QString comment;
  QString trackNumber;
  QString composer;
  QString albumArtist;
  float bpm = 0.0f;
  double lengthSeconds = 0.0;
  double bitrate = 0.0;  // kbit/s
  float sampleRate = 0.0f;
  QImage cover;
  bool operator==(const AudioMediaInfo&) const = default;
};

// The track record of a loaded file. Assigning one record to another copies
// the key result's key and its two floats only (the target keeps its own
// path and flag there) and, as AUDIOBPMResults does, keeps the target's
// BPM-results flag. Copying into a new record copies everything.
struct AUDIOTrackInfo {
  AudioMediaInfo media;
  AUDIOBPMResults bpmResults;
  QVector<double> beatTimes;
  int timeSignature = -1;
  AUDIOKeyResults keyResults;
  double bpmOffset = -1.0;
  bool analysed = false;  // false: the engine asks the library to analyse
  float loudnessGain = 0.0f;

  AUDIOTrackInfo() = default;
  AUDIOTrackInfo(const AUDIOTrackInfo&) = default;
  AUDIOTrackInfo(AUDIOTrackInfo&&) noexcept = default;
  AUDIOTrackInfo& operator=(const AUDIOTrackInfo& other);
  AUDIOTrackInfo& operator=(AUDIOTrackInfo&& other) noexcept;
};

}  // namespace dj

Q_DECLARE_METATYPE(dj::AudioMediaInfo)
Q_DECLARE_METATYPE(dj::AUDIOTrackInfo)
