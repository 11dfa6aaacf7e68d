#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <utility>

#include "audio/deck/bassstream.h"
#include "audio/records/deckrecords.h"
#include "tests/audio/deck/wavfixture.h"

namespace dj::test {

// A deck with a generated click track loaded: a short click on every beat
// over a quiet tone, so no two frames of the file are alike. It records the
// state values the deck sends. Needs the linked sound modules bound.
class ClickTrackDeck {
 public:
  static constexpr int kRate = 44100;

  // `beats` is the grid the track is loaded with; the clicks sound at
  // firstBeat + k x 60 / bpm.
  ClickTrackDeck(double bpm, double firstBeatSeconds, double seconds,
                 const QVector<AUDIOBeatInfo>& beats);
  // The click track alone: clicks at firstBeat + k x 60 / bpm.
  static Sound clickTrack(double bpm, double firstBeatSeconds, double seconds);
  // A grid of regular beats at `bpm` from `firstBeatSeconds`.
  static QVector<AUDIOBeatInfo> regularGrid(double bpm, double firstBeatSeconds, double seconds);

  audio::BassStream& deck() { return *m_deck; }
  const Sound& sound() const { return m_sound; }
  const QString& path() const { return m_path; }
  bool loaded() const { return m_loaded; }

  // The state values sent since the last clear().
  const QVector<std::pair<AUDIOEnum, QVariant>>& sent() const { return m_sent; }
  QVector<AUDIOEnum> sentKinds() const;
  void clear() { m_sent.clear(); }

 private:
  Sound m_sound;
  QString m_path;
  // Before the deck: it still reports while it goes.
  QVector<std::pair<AUDIOEnum, QVariant>> m_sent;
  std::unique_ptr<audio::BassStream> m_deck;
  bool m_loaded = false;
};

}  // namespace dj::test
