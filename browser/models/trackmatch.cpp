/*
 * Rates how well a track mixes with a reference by tempo, genre and key. A track's texts are
 * parsed once into plain values, with unusable numbers turned into the unknown values 0 and -1.
 * The reference also has its genre split into words up front, so that scoring many rows does not
 * repeat the split. The three parts are added independently, and their sum of at most 5 is what
 * the percent text scales by 20.
 */
#include "browser/models/trackmatch.h"

#include <cmath>

namespace dj::dbase {

namespace {

// Majors 0..11 from A, minors 12..23 from a; a minor row is the row of its
// relative major.
constexpr std::array<std::array<int, 6>, 24> kCompatible = {{
    {0, 5, 7, 14, 16, 21},  {1, 6, 8, 15, 17, 22},  {2, 7, 9, 16, 18, 23},  {3, 8, 10, 12, 17, 19},
    {4, 9, 11, 13, 18, 20}, {0, 5, 10, 14, 19, 21}, {1, 6, 11, 15, 20, 22}, {0, 2, 7, 16, 21, 23},
    {1, 3, 8, 12, 17, 22},  {2, 4, 9, 13, 18, 23},  {3, 5, 10, 12, 14, 19}, {4, 6, 11, 13, 15, 20},
    {3, 8, 10, 12, 17, 19}, {4, 9, 11, 13, 18, 20}, {0, 5, 10, 14, 19, 21}, {1, 6, 11, 15, 20, 22},
    {0, 2, 7, 16, 21, 23},  {1, 3, 8, 12, 17, 22},  {2, 4, 9, 13, 18, 23},  {3, 5, 10, 12, 14, 19},
    {4, 6, 11, 13, 15, 20}, {0, 5, 7, 14, 16, 21},  {1, 6, 8, 15, 17, 22},  {2, 7, 9, 16, 18, 23},
}};

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The runs of ASCII letters; one letter alone ("80s") is no word.
QStringList wordsOf(const QString& text) {
  QStringList words;
  qsizetype start = -1;
  // Runs one step past the end, so that a word touching the end is closed too. "Drum & Bass" gives
  // Drum and Bass, "R&B" gives nothing, and "Électro" gives lectro, as É is no ASCII letter.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool letter = i < text.size() && isAsciiLetter(text[i]);
    if (letter && start < 0) start = i;
    if (!letter && start >= 0) {
      if (i - start >= 2) words << text.mid(start, i - start);
      start = -1;
    }
  }
  return words;
}

bool anyWordIn(const QStringList& words, const QString& whole, const QString& candidate) {
  if (words.isEmpty()) return candidate.contains(whole, Qt::CaseInsensitive);
  for (const QString& word : words)
    if (candidate.contains(word, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

MatchValues MatchValues::of(const Track& track) {
  MatchValues values;
  track.withText(ColumnBpm, [&](QStringView text, quint32) {
    bool ok = false;
    const float bpm = text.toFloat(&ok);
    // toFloat also accepts "inf" and "nan"; both count as unknown here.
    values.bpm = ok && std::isfinite(bpm) ? bpm : 0.0f;
  });
  values.genre = track.text(ColumnGenre);
  track.withText(ColumnKey, [&](QStringView text, quint32) {
    bool ok = false;
    const int key = text.toInt(&ok, 10);
    // Keeps the key usable as an index into kCompatible: matchScore itself checks only for
    // negative keys.
    values.key = ok && key >= 0 && key < 24 ? key : -1;
  });
  return values;
}

MatchReference::MatchReference(const MatchValues& v) : values(v), genreWords(wordsOf(v.genre)) {}

int matchScore(const MatchReference& reference, const MatchValues& row) {
  const MatchValues& ref = reference.values;
  int score = 0;
  if (ref.bpm != 0.0f && row.bpm != 0.0f) {
    // For 128 the band is 96 to 160, both ends included. For a negative tempo low is the larger
    // end, hence the min and max below.
    const float low = 0.75f * ref.bpm;
    const float high = 1.25f * ref.bpm;
    if (row.bpm == ref.bpm)
      score = 2;
    else if (row.bpm >= std::min(low, high) && row.bpm <= std::max(low, high))
      score = 1;
  }
  if (!ref.genre.isEmpty() && !row.genre.isEmpty() &&
      (ref.genre == row.genre || anyWordIn(reference.genreWords, ref.genre, row.genre)))
    score += 1;
  if (ref.key >= 0 && row.key >= 0) {
    if (ref.key == row.key) {
      score += 2;
    } else {
      // The row lists ref.key too, but equal keys were handled above, so this adds one point at
      // most: 0 against 7 gives 1, 0 against 1 gives none.
      for (const int key : kCompatible[size_t(ref.key)])
        if (key == row.key) score += 1;
    }
  }
  return score;
}

QString matchPercentText(int score) {
  if (score < 0 || score > 5) return QString();
  return QString::number(score * 20) + u'%';
}

bool matchesAnyWord(const QString& reference, const QString& candidate) {
  return anyWordIn(wordsOf(reference), reference, candidate);
}

const std::array<std::array<int, 6>, 24>& keyCompatibility() { return kCompatible; }

}  // namespace dj::dbase
