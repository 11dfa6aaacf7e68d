/*
 * Serves an M3U playlist from one of two sources: tracks held in memory, or entry records read
 * from the file once, on first need. Path lists and saving go through entryRecords(), which picks
 * the source. Saving can therefore trigger that first read.
 */
#include "browser/models/m3uplaylist.h"

#include "app/tracescope.h"
#include "library/playlistformats/m3uformat.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistpaths.h"

namespace dj::dbase {

M3UPlaylist::M3UPlaylist(const QFileInfo& file) : m_fileInfo(file) {
  nameText = m_fileInfo.fileName();
}

M3UPlaylist::M3UPlaylist(const TrackList& tracks)
    : m_fileInfo(uniquePlaylistFileName("m3u")),
      m_heldTracks(tracks),
      m_fromTracks(true),
      m_read(true) {
  nameText = m_fileInfo.fileName();
}

M3UPlaylist::M3UPlaylist(const QFileInfo& file, const PlaylistEntries& records)
    : m_fileInfo(file), m_records(records), m_read(true) {
  nameText = m_fileInfo.fileName();
}

void M3UPlaylist::readOnce() {
  if (m_read) return;
  // Stays set whatever readM3u returns, so renaming through setName() afterwards does not cause
  // another read.
  m_read = true;
  m_records = readM3u(m_fileInfo);
}

PlaylistEntries M3UPlaylist::entryRecords() {
  if (m_fromTracks) return playlistEntriesOf(m_heldTracks);
  readOnce();
  return m_records;
}

QStringList M3UPlaylist::entries() {
  m_entryPaths = localPaths(entryRecords());
  return m_entryPaths;
}

TrackList M3UPlaylist::tracks() {
  if (m_fromTracks) return m_heldTracks;
  return tracksOf(entryRecords());
}

bool M3UPlaylist::isWritable() const {
  return m_fileInfo.isFile() && QFileInfo(m_fileInfo.path()).isWritable();
}

bool M3UPlaylist::loadM3u(QTextStream& stream) {
  TraceScope trace("dj::dbase::M3UPlaylist::loadM3u");
  // Must precede the append: a first read happening later would assign m_records and drop the
  // stream's entries.
  readOnce();
  m_records += parseM3u(stream.readAll(), playlistFolder(m_fileInfo));
  return true;
}

bool M3UPlaylist::savePlaylist(const QFileInfo& file, bool relativePaths) {
  // Relative locations are based on this target's folder, which may differ from the playlist's
  // own.
  const QFileInfo target = file.fileName().isEmpty() ? m_fileInfo : file;
  return writePlaylistBytes(
      target, m3uBytes(entryRecords(), relativePaths ? playlistFolder(target) : QString()));
}

}  // namespace dj::dbase
