// The library's background readers: folder imports, the tag thread's
// requests and results, covers.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <utility>

#include "app/logger.h"
#include "library/coverimagefetcher.h"
#include "library/coverproviderthread.h"
#include "library/fileinfothread.h"
#include "library/supportedfiles.h"
#include "library/systemdirsthread.h"
#include "library/threadstartqueue.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// "mp3, ogg, ... m4a and wma": the types a folder import takes.
QString importedTypesText() {
  QStringList types = supportedExtensions();
  const QString last = types.takeLast();
  return types.join(", ") + " and " + last;
}

}  // namespace

void YPlaylistDatabase::scanFolders(const QString& folder, bool tagsOnly) {
  // Workers are created and started on the GUI thread only.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, folder, tagsOnly] { scanFolders(folder, tagsOnly); }, Qt::QueuedConnection);
    return;
  }
  if (m_unloading.load()) return;
  if (!m_sysDirsThread) {
    m_sysDirsThread = new SystemDirsThread(ThreadStartQueue::folderScans());
    m_sysDirsThread->configure(folder, QDir::Files | QDir::NoSymLinks, QDir::Name, m_fileFilters,
                               true, tagsOnly);
    registerTrackMetaTypes();
    connect(m_sysDirsThread, &SystemDirsThread::dirTracksPopulated, this,
            &YPlaylistDatabase::sysDirsLoaded, Qt::QueuedConnection);
    connect(m_sysDirsThread, &SystemDirsThread::indexedFilesNumbersSignal, this,
            &YPlaylistDatabase::indexedFilesSlot, Qt::QueuedConnection);
    connect(m_sysDirsThread, &SystemDirsThread::saveFilesToDB, this,
            &YPlaylistDatabase::SaveScanedFilesToDB, Qt::QueuedConnection);
    connect(m_sysDirsThread, &SystemDirsThread::filesPassedOver, this,
            &YPlaylistDatabase::importPassedOver, Qt::QueuedConnection);
    connect(m_sysDirsThread, &QThread::finished, this, &YPlaylistDatabase::sysDirsThreadFinished,
            Qt::QueuedConnection);
  } else {
    m_sysDirsThread->addFolder(folder, tagsOnly);
  }
  m_sysDirsThread->startIfIdle(QThread::LowPriority);
}

void YPlaylistDatabase::indexedFilesSlot(int count) {
  dj::control_value value;
  value.text = QString::number(count);
  emit send_ui_action(dj::UI_update_tracks_indexes, 0, value);
}

void YPlaylistDatabase::SaveScanedFilesToDB(dj::dbase::TrackList tracks) {
  // A known file keeps its record; the new ones behind it are still taken.
  TrackList added;
  for (const TrackPtr& track : tracks) {
    if (!track) continue;
    const QString path = track->absolutePath();
    if (containsTrack(path)) continue;
    insertTrack(path, track);
    added << track;
    // The walk may have read the tags already.
    addGenreColor(track->text(ColumnGenre));
  }
  if (!added.isEmpty()) saveTracks(added);
  m_importedSinceWalk += int(added.size());
}

void YPlaylistDatabase::sysDirsLoaded(dj::dbase::TrackList tracks, bool tagsOnly) {
  // The walk's records were all cached before it ended.
  if (std::exchange(m_importedSinceWalk, 0) > 0) emit tracksImported();
  if (tracks.isEmpty()) return;
  if (tagsOnly)
    updateAllTracks(tracks);
  else
    AnalyzeImportedTracks(tracks);
}

void YPlaylistDatabase::importPassedOver(const QString& folder, const QStringList& files,
                                         const QStringList& otherTypes) {
  for (const QString& file : files) Logger::log("Not imported: " + file);
  // The status line has room for a few, named within the folder.
  constexpr qsizetype kNamed = 3;
  QStringList parts;
  for (const QString& file : files.mid(0, kNamed))
    parts << (file.startsWith(folder + '/') ? file.mid(folder.size() + 1) : file);
  if (files.size() > kNamed)
    parts << QStringLiteral("and %1 more (all in the log)").arg(files.size() - kNamed);
  // The summary's own log line counts them too.
  if (!otherTypes.isEmpty())
    parts << QStringLiteral("%1: Orvato imports %2").arg(otherTypes.join(", "), importedTypesText());
  reportError(QStringLiteral("Not imported from %1: %2").arg(folder, parts.join("; ")));
}

void YPlaylistDatabase::updateAllTracks(const dj::dbase::TrackList& tracks) {
  QStringList unread;
  for (const TrackPtr& track : tracks) {
    if (!track) continue;
    const QString path = track->absolutePath();
    const TrackPtr cached = getTrack(path);
    bool read = false;
    if (cached) {
      QMutexLocker lock(&cached->mutex);
      read = cached->tags_read;
    }
    if (!read) unread << path;
  }
  readTrackInfos(unread, false);
  emit send_ui_action(dj::UI_scan_files_finished, 0, dj::control_value());
}

void YPlaylistDatabase::sysDirsThreadFinished() {
  if (m_sysDirsThread) m_sysDirsThread->restartIfWorkLeft(QThread::LowPriority);
}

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
    {
      QMutexLocker lock(&m_cacheMutex);
      if (m_readsForReplacedRecords.remove(path)) continue;
    }
    const Track::Texts texts = fresh->allTexts();
    {
      QMutexLocker lock(&m_databaseMutex);
      for (TrackColumn column : kTagColumns) cached->setText(column, texts[column]);
      // An analysed tempo is better than the tag's, and its length (the
      // analysis's decode) belongs to it; a length the decoder counted is
      // better than any a header claims.
      bool decoded = false;
      {
        QMutexLocker recordLock(&cached->mutex);
        decoded = cached->length_decoded;
      }
      if (cached->text(ColumnBpm).isEmpty()) {
        cached->setText(ColumnBpm, texts[ColumnBpm]);
        if (!decoded) cached->setText(ColumnLength, texts[ColumnLength]);
      }
      QMutexLocker recordLock(&cached->mutex);
      cached->loaded = true;
      cached->tags_read = true;
    }
    addGenreColor(texts[ColumnGenre]);
    announceTrackChanged(0, path);
    changed << cached;
  }
  saveTracks(changed);
  // The cached records: those are what the lists show.
  emit updateTracksTable(changed, false);
}

void YPlaylistDatabase::scan_tracks_thread_finished() {
  // Requests come only through this thread, so nothing waiting now means
  // no run is started again.
  const bool idle = m_fileInfoThread && !m_fileInfoThread->hasWork();
  if (m_fileInfoThread && !m_fileInfoThread->restartIfWorkLeft(QThread::LowPriority)) return;
  if (idle) {
    // Every read asked for has ended: a replaced record's read that gave
    // nothing leaves no mark behind.
    QMutexLocker lock(&m_cacheMutex);
    m_readsForReplacedRecords.clear();
  }
  emit updateTracksTable(QString(), true);
}

void YPlaylistDatabase::requestCover(dj::dbase::TrackPtr track, QSize size, QVariant tag) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, track, size, tag] { requestCover(track, size, tag); }, Qt::QueuedConnection);
    return;
  }
  if (!track || m_unloading.load()) return;
  if (!m_coverThread) {
    registerTrackMetaTypes();
    const CoverImageFetcher::Config config = CoverImageFetcher::configFromSettings();
    if (config.usable()) {
      m_coverFetcher = new CoverImageFetcher(config);
      const auto ended = [this](const QString& album, const QString& artist, bool saved) {
        if (m_coverThread && m_coverThread->webLookupEnded(album, artist, saved))
          m_coverThread->startIfIdle(QThread::LowestPriority);
      };
      connect(
          m_coverFetcher, &CoverImageFetcher::coverSaved, this,
          [ended](const QString& album, const QString& artist) { ended(album, artist, true); },
          Qt::QueuedConnection);
      connect(
          m_coverFetcher, &CoverImageFetcher::lookupFailed, this,
          [ended](const QString& album, const QString& artist) { ended(album, artist, false); },
          Qt::QueuedConnection);
    }
    m_coverThread = new CoverProviderThread(this, m_coverFetcher);
    connect(m_coverThread, &CoverProviderThread::updateCoverForTrack, this,
            &YPlaylistDatabase::updateCoverForTrack, Qt::QueuedConnection);
    connect(m_coverThread, &QThread::finished, this, &YPlaylistDatabase::cover_thread_finished,
            Qt::QueuedConnection);
  }
  m_coverThread->addRequest(track, size, tag);
  m_coverThread->startIfIdle(QThread::LowestPriority);
}

void YPlaylistDatabase::cover_thread_finished() {
  if (m_coverThread) m_coverThread->restartIfWorkLeft(QThread::LowestPriority);
}

}  // namespace dj::dbase
