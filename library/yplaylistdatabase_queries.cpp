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
    if (text.isEmpty()) return false;
    *msecs = Track::dateTextToMsecs(text);
    return *msecs != 0;
  });
}

}  // namespace

int YPlaylistDatabase::getHistoryTracks(TrackList& out, int& totalLength, const QDateTime& from,
                                        const QDateTime& to, int mode,
                                        const QString& filter) const {
  QHash<QString, TrackPtr> cache;
  {
    QMutexLocker lock(&m_cacheMutex);
    cache = m_cache;
  }
  totalLength = 0;
  const qint64 fromMsecs = from.toMSecsSinceEpoch();
  const qint64 toMsecs = to.toMSecsSinceEpoch();
  const qint64 fromSeconds = from.toSecsSinceEpoch();
  const qint64 toSeconds = to.toSecsSinceEpoch();
  PooledMemo genreMatches([&](QStringView genre) {
    return genre.contains(filter, Qt::CaseInsensitive);
  });
  PooledMemo artistMatches([&](QStringView artist) {
    return artist.compare(filter, Qt::CaseInsensitive) == 0;
  });
  struct Aged {
    qint64 age;
    TrackPtr track;
  };
  std::vector<Aged> aged;
  const qsizetype before = out.size();
  for (const TrackPtr& track : std::as_const(cache)) {
    qint64 msecs = 0;
    bool wanted = false;
    switch (mode) {
      case 1:
        wanted = dateOf(*track, ColumnLastPlayed, &msecs) && msecs >= fromMsecs &&
                 msecs <= toMsecs;
        break;
      case 2:
        if (dateOf(*track, ColumnFirstSeen, &msecs) && msecs / 1000 > fromSeconds &&
            msecs / 1000 < toSeconds)
          aged.push_back({toSeconds - msecs / 1000, track});
        break;
      case 3:
        // All songs: the flags and the length under one lock.
        track->withText(ColumnLength, [&](QStringView length, quint32) {
          if (track->isSample || track->isRecording) return;
          out.append(track);
          totalLength = int(totalLength + Track::number(length));
        });
        break;
      case 4:
        wanted = track->withText(ColumnGenre, genreMatches);
        break;
      case 5:
        wanted = track->withText(ColumnArtist, artistMatches);
        break;
      default:
        return 0;
    }
    if (wanted) {
      out.append(track);
      totalLength = int(totalLength + track->lengthSeconds());
    }
  }
  if (mode == 2) {
    // Newest first; tracks of one age in the reverse of the order found.
    std::reverse(aged.begin(), aged.end());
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
  QHash<QString, TrackPtr> cache;
  {
    QMutexLocker lock(&m_cacheMutex);
    cache = m_cache;
  }
  std::vector<bool> met;
  for (const TrackPtr& track : std::as_const(cache)) {
    const quint32 index = track->withText(ColumnGenre, [](QStringView, quint32 i) { return i; });
    if (index == StringPool::kEmpty || !firstMeeting(met, index)) continue;
    const QString& genre = Track::pool(ColumnGenre).value(index);
    if (!genres.contains(genre, Qt::CaseInsensitive)) genres.append(genre);
  }
}

QStringList YPlaylistDatabase::getArtists() const {
  QHash<QString, TrackPtr> cache;
  {
    QMutexLocker lock(&m_cacheMutex);
    cache = m_cache;
  }
  std::vector<bool> met;
  QSet<QString> artists;
  for (const TrackPtr& track : std::as_const(cache)) {
    const quint32 index = track->withText(ColumnArtist, [](QStringView, quint32 i) { return i; });
    if (index == StringPool::kEmpty || !firstMeeting(met, index)) continue;
    artists.insert(Track::pool(ColumnArtist).value(index));
  }
  return QStringList(artists.cbegin(), artists.cend());
}

void YPlaylistDatabase::addGenreColor(const QString& genre) {
  if (genre.isEmpty() || m_genreColors.contains(genre)) return;
  quint32 hash = 0;
  for (const QChar c : genre) {
    const quint32 a = hash * 16 + c.unicode();
    hash = (a ^ ((a >> 23) & 0x1e0)) & 0x0fffffff;
  }
  m_genreColors.insert(genre, QColor(hash & 0xff, (hash >> 8) & 0xff, (hash >> 16) & 0xff, 255));
}

QColor YPlaylistDatabase::genreColor(const QString& genre) const {
  return m_genreColors.value(genre);
}

}  // namespace dj::dbase
