// Read-only queries over the track cache: history, genres, artists, and the
// genre colours.
#include <QMutexLocker>
#include <algorithm>
#include <vector>

#include "library/pooledmemo.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// A date text's time, or false when the text holds none.
bool dateOf(const Track& track, TrackColumn column, qint64* msecs) {
  return track.withText(column, [&](QStringView text, quint32) {
    // An empty text ends here, before the parse, and leaves msecs as the caller set it.
    if (text.isEmpty()) return false;
    *msecs = Track::dateTextToMsecs(text);
    // A parse that gives 0 counts as no time, so callers must test the result and not msecs alone.
    return *msecs != 0;
  });
}

// Calls f(const TrackPtr&) for every track of the cache, asking for each
// record a few records ahead, so the loop waits for memory less often: a
// library's records lie all over the heap, in no order the hash keeps.
template <typename F>
void forEachTrack(const QHash<CompactText, TrackPtr>& cache, F&& f) {
  constexpr int kAhead = 8;
  auto ahead = cache.cbegin();
  const auto end = cache.cend();
  // The second iterator starts eight records in front. With 20 tracks, visiting the first asks for
  // the ninth; with 5, this loop asks for them all and the next one for none.
  for (int i = 0; i < kAhead && ahead != end; ++i, ++ahead) ahead.value()->prefetch();
  for (auto it = cache.cbegin(); it != end; ++it) {
    if (ahead != end) {
      ahead.value()->prefetch();
      ++ahead;
    }
    f(it.value());
  }
}

}  // namespace

// Appends to out without clearing it, and returns only the number of tracks added. totalLength
// starts again from zero, even for a mode outside 1 to 5, which adds nothing.
int YPlaylistDatabase::getHistoryTracks(TrackList& out, int& totalLength, const QDateTime& from,
                                        const QDateTime& to, int mode,
                                        const QString& filter) const {
  TrackCache cache;
  {
    // The lock covers only the copy. QHash shares its data until one side changes it, so this is
    // cheap, and the long walk below runs on a steady snapshot without holding up other users of
    // the cache.
    QMutexLocker lock(&m_cacheMutex);
    cache = m_cache;
  }
  totalLength = 0;
  const qint64 fromMsecs = from.toMSecsSinceEpoch();
  const qint64 toMsecs = to.toMSecsSinceEpoch();
  const qint64 fromSeconds = from.toSecsSinceEpoch();
  const qint64 toSeconds = to.toSecsSinceEpoch();
  PooledMemo genreMatches(
      [&](QStringView genre) { return genre.contains(filter, Qt::CaseInsensitive); });
  PooledMemo artistMatches(
      [&](QStringView artist) { return artist.compare(filter, Qt::CaseInsensitive) == 0; });
  // Lengths repeat: each pooled length is read as a number once.
  struct Length {
    bool known = false;
    double seconds = 0.0;
  };
  std::vector<Length> lengths;
  auto lengthOf = [&](const Track& track) {
    const quint32 index = track.sharedIndex(ColumnLength);
    // The pool index is the subscript, so the vector grows to the highest index met. The reference
    // below is taken after the resize, which may move the elements.
    if (index >= lengths.size()) lengths.resize(size_t(index) + 1);
    Length& known = lengths[index];
    if (!known.known) known = {true, Track::number(Track::pool(ColumnLength).value(index))};
    return known.seconds;
  };
  struct Aged {
    qint64 age;
    TrackPtr track;
  };
  std::vector<Aged> aged;
  if (mode < 1 || mode > 5) return 0;
  const qsizetype before = out.size();
  if (mode == 3) out.reserve(before + cache.size());
  forEachTrack(cache, [&](const TrackPtr& track) {
    qint64 msecs = 0;
    bool wanted = false;
    switch (mode) {
      case 1:
        // Both bounds are included here, compared in milliseconds.
        wanted = dateOf(*track, ColumnLastPlayed, &msecs) && msecs >= fromMsecs && msecs <= toMsecs;
        break;
      case 2:
        // Both bounds are excluded here, compared in whole seconds: with from at 10 s, a track
        // first seen at 10.9 s gives 10 > 10 and is left out.
        if (dateOf(*track, ColumnFirstSeen, &msecs) && msecs / 1000 > fromSeconds &&
            msecs / 1000 < toSeconds)
          aged.push_back({toSeconds - msecs / 1000, track});
        break;
      case 3: {
        // All songs: the flags under the record's lock; the length is
        // pooled.
        bool wanted3 = false;
        {
          QMutexLocker lock(&track->mutex);
          wanted3 = !track->isSample && !track->isRecording;
        }
        // This leaves the switch with the outer flag still false, so the shared append below never
        // adds a mode 3 track a second time.
        if (!wanted3) break;
        out.append(track);
        totalLength = int(totalLength + lengthOf(*track));
        break;
      }
      case 4:
        wanted = genreMatches(Track::pool(ColumnGenre), track->sharedIndex(ColumnGenre));
        break;
      case 5:
        wanted = artistMatches(Track::pool(ColumnArtist), track->sharedIndex(ColumnArtist));
        break;
    }
    if (wanted) {
      out.append(track);
      // The fraction is cut off at each track, not once at the end: lengths of 3.7 and 2.6 give 3,
      // then 5.
      totalLength = int(totalLength + lengthOf(*track));
    }
  });
  if (mode == 2) {
    // Newest first; tracks of one age in the reverse of the order found.
    std::reverse(aged.begin(), aged.end());
    // Stability keeps the reversed order among equals: A and B of age 5, then C of age 3, come out
    // as C, B, A.
    std::stable_sort(aged.begin(), aged.end(),
                     [](const Aged& a, const Aged& b) { return a.age < b.age; });
    for (Aged& entry : aged) {
      totalLength = int(totalLength + entry.track->lengthSeconds());
      out.append(std::move(entry.track));
    }
  }
  return int(out.size() - before);
}

void YPlaylistDatabase::getGenres(QStringList& genres) const {
  TrackCache cache;
  {
    QMutexLocker lock(&m_cacheMutex);
    cache = m_cache;
  }
  std::vector<bool> met;
  forEachTrack(cache, [&](const TrackPtr& track) {
    const quint32 index = track->sharedIndex(ColumnGenre);
    if (index == StringPool::kEmpty || !firstMeeting(met, index)) return;
    const QString genre = Track::pool(ColumnGenre).value(index).toString();
    // Spellings differing only in case become one entry, the first met; names the caller already
    // had in the list count too.
    if (!genres.contains(genre, Qt::CaseInsensitive)) genres.append(genre);
  });
}

QStringList YPlaylistDatabase::getArtists() const {
  TrackCache cache;
  {
    QMutexLocker lock(&m_cacheMutex);
    cache = m_cache;
  }
  std::vector<bool> met;
  // Unlike the genres, artists differing in case stay separate, and the set gives the list no
  // fixed order.
  QSet<QString> artists;
  forEachTrack(cache, [&](const TrackPtr& track) {
    const quint32 index = track->sharedIndex(ColumnArtist);
    if (index == StringPool::kEmpty || !firstMeeting(met, index)) return;
    artists.insert(Track::pool(ColumnArtist).value(index).toString());
  });
  return QStringList(artists.cbegin(), artists.cend());
}

QColor YPlaylistDatabase::derivedGenreColor(const QString& genre) {
  quint32 hash = 0;
  for (const QChar c : genre) {
    const quint32 a = hash * 16 + c.unicode();
    // The top four bits are folded into bits 5 to 8 before the mask drops them, which leaves 28.
    // "Ab" gives 65, then 65 * 16 + 98 = 1138, or 0x472: red 114, green 4, blue 0.
    hash = (a ^ ((a >> 23) & 0x1e0)) & 0x0fffffff;
  }
  return QColor(hash & 0xff, (hash >> 8) & 0xff, (hash >> 16) & 0xff, 255);
}

void YPlaylistDatabase::addGenreColor(const QString& genre) {
  if (genre.isEmpty() || m_genreColors.contains(genre)) return;
  m_genreColors.insert(genre, derivedGenreColor(genre));
}

void YPlaylistDatabase::rebuildGenreColors() {
  QStringList genres;
  // Names are gathered before the clear, and each colour depends on its name alone, so a genre
  // spelled the same gets the same colour after a rebuild.
  getGenres(genres);
  m_genreColors.clear();
  for (const QString& genre : genres) addGenreColor(genre);
}

QColor YPlaylistDatabase::genreColor(const QString& genre) const {
  // A lookup derives nothing: a genre not in the table gets a default QColor, which is invalid.
  return m_genreColors.value(genre);
}

}  // namespace dj::dbase
