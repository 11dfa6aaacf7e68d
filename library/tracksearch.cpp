#include "library/tracksearch.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "app/keynames.h"
#include "library/pooledmemo.h"

namespace dj::dbase {

namespace {

char16_t folded(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  return QChar::toCaseFolded(c);
}

// "Contains, ignoring case", for the texts tested once per track: a plain
// scan that folds each character once, with Qt's own search for needles
// beyond ASCII.
class Contains {
 public:
  explicit Contains(const QString& needle) : m_needle(needle) {
    m_ascii = true;
    for (const QChar c : needle)
      if (c.unicode() >= 0x80) m_ascii = false;
    m_folded = needle.toCaseFolded();
  }

  bool operator()(QStringView text) const {
    if (!m_ascii) return text.contains(m_needle, Qt::CaseInsensitive);
    const qsizetype n = m_folded.size();
    const char16_t* needle = reinterpret_cast<const char16_t*>(m_folded.constData());
    const char16_t* haystack = text.utf16();
    const qsizetype last = text.size() - n;
    for (qsizetype at = 0; at <= last; ++at) {
      if (folded(haystack[at]) != needle[0]) continue;
      qsizetype i = 1;
      while (i < n && folded(haystack[at + i]) == needle[i]) ++i;
      if (i == n) return true;
    }
    return false;
  }

 private:
  QString m_needle;
  QString m_folded;
  bool m_ascii = true;
};

// One field of the mask: its column and its test, memoised per pool index.
struct Field {
  TrackColumn column;
  PooledMemo<std::function<bool(QStringView)>> matches;
  StringPool* pool = nullptr;  // for a column known by its pool index alone

  bool operator()(const Track& track) {
    if (pool) return matches(*pool, track.sharedIndex(column));
    return track.withText(column, matches);
  }
};

// The tracks of tracks[begin, end) that pass one of the tests, in order;
// each record is read a few records ahead of its test.
TrackList searchRange(const TrackList& tracks, qsizetype begin, qsizetype end,
                      std::vector<Field>& tests) {
  TrackList found;
  constexpr qsizetype kAhead = 8;
  for (qsizetype i = begin; i < end; ++i) {
    if (i + kAhead < end)
      if (const Track* ahead = tracks[i + kAhead].get()) ahead->prefetch();
    const TrackPtr& track = tracks[i];
    if (!track) continue;
    for (Field& field : tests) {
      if (field(*track)) {
        found.append(track);
        break;
      }
    }
  }
  return found;
}

// Below this many tracks per part a search runs on the calling thread alone.
constexpr qsizetype kTracksPerPart = 10000;

}  // namespace

TrackList searchTracks(const TrackList& tracks, const QString& text, int fields) {
  TrackList found;
  if (text.isEmpty()) return found;
  const Contains contains(text);
  bool isNumber = false;
  const double number = text.toDouble(&isNumber);
  const bool wholeNumberKnown = isNumber && std::isfinite(number) && std::fabs(number) < 1e15;
  const double whole = wholeNumberKnown ? std::trunc(number) : 0.0;
  bool isInteger = false;
  const int integer = text.toInt(&isInteger, 10);

  std::vector<Field> tests;
  auto add = [&](int bit, TrackColumn column, std::function<bool(QStringView)> test) {
    if (fields & bit)
      tests.push_back({column, PooledMemo(std::move(test)),
                       Track::isSharedColumn(column) ? &Track::pool(column) : nullptr});
  };
  add(SearchTitle, ColumnTitle, std::cref(contains));
  add(SearchArtist, ColumnArtist, std::cref(contains));
  add(SearchFileName, ColumnAbsolutePath, [&](QStringView path) {
    // The name after the last "/", found by a plain backward scan (the
    // library's general last-index search costs a quarter of a search
    // over all fields).
    qsizetype slash = path.size();
    while (slash > 0 && path[slash - 1] != u'/') --slash;
    return contains(path.mid(slash));
  });
  add(SearchAlbum, ColumnAlbum, std::cref(contains));
  add(SearchGenre, ColumnGenre, std::cref(contains));
  add(SearchYear, ColumnYear,
      [&](QStringView year) { return year.startsWith(text, Qt::CaseInsensitive); });
  add(SearchBpm, ColumnBpm, [&](QStringView bpmText) {
    // A track without a readable BPM never matches, not even a search for 0.
    bool ok = false;
    const float bpm = bpmText.toFloat(&ok);
    return wholeNumberKnown && ok && std::isfinite(bpm) && std::trunc(double(bpm)) == whole;
  });
  add(SearchComment, ColumnComment, std::cref(contains));
  add(SearchAlbumArtist, ColumnAlbumArtist, std::cref(contains));
  add(SearchTrackNumber, ColumnTracknumber, [&](QStringView number) {
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    return isInteger && ok && value == integer;
  });
  add(SearchKey, ColumnKey, [&](QStringView key) {
    bool ok = false;
    const int k = key.toInt(&ok, 10);
    return ok && k >= 0 && k < 24 && dj::key_name(k, true).contains(text, Qt::CaseInsensitive);
  });
  if (tests.empty()) return found;

  // A pool that holds about as many values as there are tracks is tested
  // value by value in its own order first.
  for (Field& field : tests)
    if (field.pool && decltype(field.matches)::worthAnsweringAll(*field.pool, tracks.size()))
      field.matches.answerAll(*field.pool);

  // A large list is searched in parts on the pool's threads, each with its
  // own copy of the answers so far; the parts' finds are joined in order.
  const qsizetype count = tracks.size();
  const qsizetype parts =
      std::clamp<qsizetype>(count / kTracksPerPart, 1, std::max(1, QThread::idealThreadCount()));
  if (parts == 1) return searchRange(tracks, 0, count, tests);
  std::vector<TrackList> partFound(static_cast<size_t>(parts));
  std::vector<qsizetype> partIndex(static_cast<size_t>(parts));
  std::iota(partIndex.begin(), partIndex.end(), 0);
  QtConcurrent::blockingMap(partIndex, [&](qsizetype part) {
    std::vector<Field> own = tests;
    partFound[size_t(part)] =
        searchRange(tracks, count * part / parts, count * (part + 1) / parts, own);
  });
  qsizetype total = 0;
  for (const TrackList& part : partFound) total += part.size();
  found.reserve(total);
  for (const TrackList& part : partFound) found.append(part);
  return found;
}

}  // namespace dj::dbase
