// The automix queue: built from a playlist when automix starts, advanced by
// the engine thread, adjusted by the browser on the GUI thread.
#include <QMutexLocker>

#include "audio/records/enginerecords.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

QString YPlaylistDatabase::beginAutomix(int playlistId) {
  if (!m_automixSource.load()) return QString();
  const TrackList tracks = workingPlaylist(playlistId);
  if (tracks.isEmpty()) return QString();
  // The new queue checks its files outside the lock.
  const AutoMixManager started(playlistId, trackPaths(tracks));
  QString current;
  {
    QMutexLocker lock(&m_automixMutex);
    m_automix = started;
    current = m_automix.current();
  }
  sendAutomixConfig();
  return current;
}

QString YPlaylistDatabase::advanceAutomix() {
  QMutexLocker lock(&m_automixMutex);
  return m_automix.advance();
}

AUDIOTrackInfo YPlaylistDatabase::startAutomix(int playlistId) {
  const QString path = beginAutomix(playlistId);
  if (path.isEmpty()) return AUDIOTrackInfo();
  return getAudioMediaInfo(path, false, -1, 0);
}

AUDIOTrackInfo YPlaylistDatabase::nextAutomixTrack() {
  return getAudioMediaInfo(advanceAutomix(), false, -1, 0);
}

bool YPlaylistDatabase::setAutomixCurrentTrack(const QString& absolutePath, int playlistId) {
  QMutexLocker lock(&m_automixMutex);
  if (playlistId != m_automix.playlistId()) return false;
  m_automix.setCurrent(absolutePath);
  return true;
}

void YPlaylistDatabase::playlistChanged(int playlistId) {
  // The paths only for automix's own playlist: every change of the track
  // table's list (a reorder of 100,000 rows) comes here.
  {
    QMutexLocker lock(&m_automixMutex);
    if (playlistId != m_automix.playlistId()) return;
  }
  const QStringList paths = trackPaths(workingPlaylist(playlistId));
  QMutexLocker lock(&m_automixMutex);
  if (playlistId == m_automix.playlistId()) m_automix.rebuild(paths);
}

void YPlaylistDatabase::setAutomixRepeat(bool on) {
  QMutexLocker lock(&m_automixMutex);
  m_automix.setRepeat(on);
}

bool YPlaylistDatabase::automixRepeat() const {
  QMutexLocker lock(&m_automixMutex);
  return m_automix.repeat();
}

void YPlaylistDatabase::setAutomixFadeLength(int seconds) {
  QMutexLocker lock(&m_automixMutex);
  m_automix.setFadeLength(seconds);
}

int YPlaylistDatabase::automixQueueSize() const {
  QMutexLocker lock(&m_automixMutex);
  return int(m_automix.queue().size());
}

void YPlaylistDatabase::sendAutomixConfig() {
  dj::AutomixOptions options;
  int playlistId = 0;
  {
    QMutexLocker lock(&m_automixMutex);
    options.first = m_automix.mode();
    options.fadeSeconds = m_automix.fadeLength();
    playlistId = m_automix.playlistId();
  }
  dj::control_value value;
  value.kind = dj::CV_auto;
  value.payload = QVariant::fromValue(options);
  emit send_ui_action(dj::UI_automix_config, playlistId, value);
}

}  // namespace dj::dbase
