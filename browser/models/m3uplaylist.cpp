#include "browser/models/m3uplaylist.h"

#include "library/playlistpaths.h"

namespace dj::dbase {

M3UPlaylist::M3UPlaylist(const QFileInfo& file) : m_fileInfo(file) {}

M3UPlaylist::M3UPlaylist(const TrackList& tracks)
    : m_fileInfo(uniquePlaylistFileName("m3u")), m_heldTracks(tracks) {}

QStringList M3UPlaylist::entries() {
  m_entryPaths.clear();
  const QString text = readPlaylistText(m_fileInfo);
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    m_entryPaths << line.toString().replace(u'\\', u'/');
  }
  return m_entryPaths;
}

bool M3UPlaylist::savePlaylist(const QFileInfo& file, bool /*relativePaths*/) {
  const QFileInfo target = file.fileName().isEmpty() ? m_fileInfo : file;
  QByteArray bytes = "#EXTM3U\n";
  for (const TrackPtr& track : m_heldTracks) {
    if (!track) continue;
    bytes += "#EXTINF:" + QByteArray::number(playlistSeconds(*track)) + "," +
             playlistLineText(track->title()).toUtf8() + "\n";
    bytes += track->absolutePath().toUtf8() + "\n";
  }
  return writePlaylistBytes(target, bytes);
}

}  // namespace dj::dbase
