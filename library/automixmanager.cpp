/*
 * Steps through a queue of track paths, finding its place by looking up the current path instead
 * of keeping an index, so the queue can be replaced between steps.
 */
#include "library/automixmanager.h"

#include <QFileInfo>

namespace dj::dbase {

AutoMixManager::AutoMixManager(int playlistId, const QStringList& trackPaths)
    : m_playlistId(playlistId) {
  // A file deleted since the playlist was made would stop the mix.
  for (const QString& path : trackPaths)
    if (QFileInfo::exists(path)) m_queue << path;
  if (!m_queue.isEmpty()) m_current = m_queue.first();
}

AutoMixManager& AutoMixManager::operator=(const AutoMixManager& other) {
  m_playlistId = other.m_playlistId;
  m_queue = other.m_queue;
  m_current = other.m_current;
  m_next = other.m_next;
  return *this;
}

QString AutoMixManager::advance() {
  // A current path that is not in the queue gives -1, so index + 1 is 0 and the first track comes
  // next.
  const qsizetype index = m_queue.indexOf(m_current);
  if (index + 1 < m_queue.size())
    m_next = m_queue.at(index + 1);
  else if (m_repeat && !m_queue.isEmpty())
    m_next = m_queue.first();
  else
    m_next.clear();
  m_current = m_next;
  return m_current;
}

void AutoMixManager::rebuild(const QStringList& trackPaths) { m_queue = trackPaths; }

}  // namespace dj::dbase
