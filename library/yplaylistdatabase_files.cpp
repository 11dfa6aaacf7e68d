// The library panel's file commands: rename, move, delete and add a file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include "library/supportedfiles.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

bool YPlaylistDatabase::renameTrackFile(TrackPtr track, const QString& newBaseName) {
  if (!track || !isPlainFileName(newBaseName)) return false;
  // The file stays in the folder it is in; only its name changes.
  const QFileInfo old(track->absolutePath());
  const QString fileName = old.suffix().isEmpty() ? newBaseName : newBaseName + "." + old.suffix();
  const QString newPath = old.path() + "/" + fileName;
  // The change is kept before the file moves: a run cut short after the
  // rename leaves the next opening of the library to finish it.
  if (!beginPathChange(track->absolutePath(), newPath)) return false;
  if (!QFile::rename(old.filePath(), newPath)) {
    abandonPathChange(track->absolutePath(), newPath);
    return false;
  }
  trackPathChanged(track->absolutePath(), newPath);
  removeTrack(newPath);
  track->setText(ColumnFileName, fileName);
  {
    QMutexLocker record(&track->mutex);
    track->newPath = newPath;
    track->tags_read = false;
  }
  saveTracks({track});
  return true;
}

bool YPlaylistDatabase::trackFileMoved(TrackPtr track, const QString& folder) {
  if (!track) return false;
  const QString newPath = QDir(folder).filePath(track->text(ColumnFileName));
  // Only a file that reached the folder moves its track; a failed move
  // leaves the entry, its cues and its grid where they were.
  if (newPath == track->absolutePath() || !QFileInfo(newPath).isFile()) return false;
  trackPathChanged(track->absolutePath(), newPath);
  removeTrack(newPath);
  track->setText(ColumnFilePath, QFileInfo(newPath).absolutePath());
  {
    QMutexLocker record(&track->mutex);
    track->newPath = newPath;
    track->tags_read = false;
  }
  saveTracks({track});
  return true;
}

bool YPlaylistDatabase::deleteTrack(TrackPtr track) {
  if (!track) return true;
  {
    QMutexLocker record(&track->mutex);
    track->removed = true;
  }
  saveTracks({track});
  removeTrack(track->absolutePath());
  return true;
}

void YPlaylistDatabase::addTrackFile(const QString& path) {
  const TrackPtr track = TrackPtr::create(QFileInfo(path), false, false);
  insertTrack(track->absolutePath(), track);
  saveTracks({track});
}

}  // namespace dj::dbase
