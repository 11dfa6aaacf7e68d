#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "library/track.h"

namespace dj::dbase {

// What the match score reads of a track.
struct MatchValues {
  float bpm = 0.0f;  // 0 when unknown
  QString genre;
  int key = -1;  // 0..23, or -1 when unknown

  static MatchValues of(const Track& track);
};

// The reference track of the Match column, read once when it is set.
struct MatchReference {
  MatchValues values;
  QStringList genreWords;  // the words matchesAnyWord looks for

  MatchReference() = default;
  explicit MatchReference(const MatchValues& values);
};

// How well a track would mix with the reference, 0 to 5: two points for
// the same tempo (one within a quarter of it), one for a related genre,
// two for the same key (one for a neighbour on the circle of fifths or its
// relative key). An unknown value on either side earns no points.
int matchScore(const MatchReference& reference, const MatchValues& row);

// The score as the Match column shows it: "0%" .. "100%", empty outside 0..5.
QString matchPercentText(int score);

// Whether a word of reference (a run of two or more ASCII letters) occurs
// in candidate, ignoring case; with no such word, whether reference as a
// whole does.
bool matchesAnyWord(const QString& reference, const QString& candidate);

// For each key number, the six keys that mix with it: itself, its two
// neighbours on the circle of fifths and the relative keys of those three.
const std::array<std::array<int, 6>, 24>& keyCompatibility();

}  // namespace dj::dbase
