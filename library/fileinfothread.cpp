/*
 * Reads audio files one at a time from the front of a queue and turns what was read into track
 * records, which leave in batches by signal. addTracks may reorder the queue during a run, and the
 * loop sees the new order when it takes its next path. The queue and the set of queued paths
 * change together under the mutex, which keeps a path from being queued twice; the reading itself
 * happens unlocked.
 */
#include "library/fileinfothread.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>

#include "app/tracescope.h"
#include "library/tracktagio.h"

namespace dj::dbase {

FileInfoThread::FileInfoThread(const QStringList& paths, bool coverOnly, QObject* parent)
    : RestartableThread(parent), m_coverOnly(coverOnly) {
  addTracks(paths, false);
}

// Stops here because runQueue uses members of this class, which are gone once the base destructor
// runs.
FileInfoThread::~FileInfoThread() { stop(); }

void FileInfoThread::setReader(Reader reader) { m_reader = std::move(reader); }

void FileInfoThread::addTracks(const QStringList& paths, bool urgent) {
  QMutexLocker lock(&m_mutex);
  // An urgent request stays urgent until served, whatever comes after it.
  if (urgent) m_urgent = true;
  // With A, B, C queued, a request for C, D, C builds C, D here, removes the old C and leaves C,
  // D, A, B.
  std::deque<QString> front;
  QSet<QString> moved;  // already queued: they move forward with the new ones
  QSet<QString> seen;
  for (const QString& path : paths) {
    if (seen.contains(path)) continue;
    seen.insert(path);
    if (m_queued.contains(path))
      moved.insert(path);
    else
      m_queued.insert(path);
    front.push_back(path);
  }
  // The old entries must go before the new ones are inserted, as this filter would remove both.
  if (!moved.isEmpty())
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const QString& path) { return moved.contains(path); }),
                  m_queue.end());
  m_queue.insert(m_queue.begin(), front.begin(), front.end());
}

bool FileInfoThread::hasWork() const {
  QMutexLocker lock(&m_mutex);
  return !m_queue.empty();
}

void FileInfoThread::runQueue() {
  TraceScope trace("dj::dbase::FileInfoThread::run");
  TrackTagIO tagIO;
  // The default reader holds a reference to tagIO, so it must not outlive this call.
  const Reader read =
      m_reader ? m_reader : [&tagIO](const QString& path, AudioMediaInfo& info, bool readCover) {
        tagIO.readTrackTags(path, info, readCover);
      };
  TrackList batch;
  for (;;) {
    QString path;
    {
      QMutexLocker lock(&m_mutex);
      if (m_queue.empty()) break;
      path = std::move(m_queue.front());
      m_queue.pop_front();
      m_queued.remove(path);
    }
    AudioMediaInfo info;
    read(path, info, m_coverOnly);
    TrackPtr track = makeTrack(path, info);
    // A stop drops what was not sent.
    if (stopRequested()) return;
    batch << track;
    int left = 0;
    bool urgent = false;
    {
      // The flag is read and cleared under one lock, so an urgent request arriving later is kept
      // for the next file.
      QMutexLocker lock(&m_mutex);
      left = int(m_queue.size());
      urgent = m_urgent;
      m_urgent = false;
    }
    emit updateReadTagsNumber(left);
    if (urgent || batch.size() >= kBatchSize) {
      emit updateTracks(batch, m_coverOnly);
      batch.clear();
    }
  }
  // Sent even when the run found nothing queued. Without urgent requests, 25 paths give batches of
  // 11 and 11, and the last 3 go out here.
  emit updateReadTagsNumber(0);
  if (!batch.isEmpty()) emit updateTracks(batch, m_coverOnly);
}

TrackPtr FileInfoThread::makeTrack(const QString& path, const AudioMediaInfo& info) const {
  const QFileInfo file(path);
  auto track = TrackPtr::create(file, false, false);
  if (!m_coverOnly) setTagTexts(*track, file, info);
  return track;
}

void FileInfoThread::setTagTexts(Track& track, const QFileInfo& file, const AudioMediaInfo& info) {
  // For "01.Intro.mp3" without a title this gives "01.Intro".
  track.setText(ColumnTitle, info.title.isEmpty() ? file.completeBaseName() : info.title);
  track.setText(ColumnArtist, info.artist);
  track.setText(ColumnAlbum, info.album);
  track.setText(ColumnGenre, info.genre);
  track.setText(ColumnYear, info.year);
  track.setText(ColumnComment, info.comment);
  track.setText(ColumnTracknumber, info.trackNumber);
  track.setText(ColumnComposer, info.composer);
  track.setText(ColumnAlbumArtist, info.albumArtist);
  // Six significant digits without trailing zeros: 120.0 becomes "120" and 245.1234 becomes
  // "245.123".
  track.setText(ColumnBpm, QString::number(double(info.bpm), 'g', 6));
  track.setText(ColumnLength, QString::number(info.lengthSeconds, 'g', 6));
  track.setText(ColumnBitrate, QString::number(info.bitrate, 'g', 6));
}

}  // namespace dj::dbase
