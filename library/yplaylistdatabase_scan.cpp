// The library's background readers: the tag thread's requests and results.
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include "library/fileinfothread.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

void YPlaylistDatabase::readTrackInfos(const QStringList& absolutePaths, bool urgent) {
  // Workers are created and started on the GUI thread only.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, absolutePaths, urgent] { readTrackInfos(absolutePaths, urgent); },
        Qt::QueuedConnection);
    return;
  }
  if (m_unloading.load()) return;
  if (!m_fileInfoThread) {
    registerTrackMetaTypes();
    m_fileInfoThread = new FileInfoThread(QStringList(), false);
    connect(m_fileInfoThread, &QThread::finished, this,
            &YPlaylistDatabase::scan_tracks_thread_finished, Qt::QueuedConnection);
    connect(m_fileInfoThread, &FileInfoThread::updateTracks, this,
            &YPlaylistDatabase::updateTracksSlot, Qt::QueuedConnection);
    connect(m_fileInfoThread, &FileInfoThread::updateReadTagsNumber, this,
            &YPlaylistDatabase::updateTagsReadNumber, Qt::QueuedConnection);
  }
  // Also the first request keeps its urgency: a deck may be waiting for it.
  m_fileInfoThread->addTracks(absolutePaths, urgent);
  m_fileInfoThread->startIfIdle(QThread::LowPriority);
}

void YPlaylistDatabase::updateTagsReadNumber(int count) {
  dj::control_value value;
  value.text = QString::number(count);
  emit send_ui_action(dj::UI_tags_to_read_number, 0, value);
}

void YPlaylistDatabase::updateTracksSlot(dj::dbase::TrackList tracks, bool /*coverOnly*/) {
  static constexpr TrackColumn kTagColumns[] = {
      ColumnArtist,  ColumnTitle,       ColumnAlbum,    ColumnGenre,      ColumnYear,
      ColumnComment, ColumnTracknumber, ColumnComposer, ColumnAlbumArtist};
  TrackList changed;
  for (const TrackPtr& fresh : tracks) {
    if (!fresh) continue;
    const QString path = fresh->absolutePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) continue;
    // A track that left the cache meanwhile is not brought back.
    const TrackPtr cached = getTrack(path);
    if (!cached) continue;
    const Track::Texts texts = fresh->allTexts();
    {
      QMutexLocker lock(&m_databaseMutex);
      for (TrackColumn column : kTagColumns) cached->setText(column, texts[column]);
      // An analysed tempo is better than the tag's, and its length belongs
      // to it.
      if (cached->text(ColumnBpm).isEmpty()) {
        cached->setText(ColumnBpm, texts[ColumnBpm]);
        cached->setText(ColumnLength, texts[ColumnLength]);
      }
      QMutexLocker recordLock(&cached->mutex);
      cached->loaded = true;
      cached->tags_read = true;
    }
    addGenreColor(texts[ColumnGenre]);
    dj::control_value value;
    value.text = path;
    value.payload = 0;
    emit send_ui_action(dj::UI_database, 0, value);
    changed << cached;
  }
  saveTracks(changed);
  emit updateTracksTable(tracks, false);
}

void YPlaylistDatabase::scan_tracks_thread_finished() {
  if (m_fileInfoThread && !m_fileInfoThread->restartIfWorkLeft(QThread::LowPriority)) return;
  emit updateTracksTable(QString(), true);
}

}  // namespace dj::dbase
