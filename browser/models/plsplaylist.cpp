/*
 * Holds a PLS playlist that starts as an unread file, as tracks or as ready records, depending on
 * the constructor. entryRecords() hides the difference: it converts the held tracks or has the
 * file read once, and entries() and savePlaylist() work from its result. The parsing and the
 * formatting are left to free functions.
 */
#include "browser/models/plsplaylist.h"

#include "app/tracescope.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistformats/plsformat.h"
#include "library/playlistpaths.h"

namespace dj::dbase {

PLSPlaylist::PLSPlaylist(const QFileInfo& file) : m_fileInfo(file) {
  TraceScope trace("dj::dbase::PLSPlaylist::PLSPlaylist");
  nameText = m_fileInfo.fileName();
}

PLSPlaylist::PLSPlaylist(const TrackList& tracks)
    : m_heldTracks(tracks),
      m_fileInfo(uniquePlaylistFileName("pls")),
      m_fromTracks(true),
      m_read(true) {
  nameText = m_fileInfo.fileName();
}

PLSPlaylist::PLSPlaylist(const QFileInfo& file, const PlaylistEntries& records)
    : m_fileInfo(file), m_records(records), m_read(true) {
  nameText = m_fileInfo.fileName();
}

int PLSPlaylist::entryNumber(const QString& line) { return plsEntryNumber(line); }

void PLSPlaylist::readOnce() {
  if (m_read) return;
  // Set before reading, so a file that yields no entries is not read again.
  m_read = true;
  m_records = readPls(m_fileInfo);
}

PlaylistEntries PLSPlaylist::entryRecords() {
  if (m_fromTracks) return playlistEntriesOf(m_heldTracks);
  readOnce();
  return m_records;
}

QStringList PLSPlaylist::entries() {
  m_entryPaths = localPaths(entryRecords());
  return m_entryPaths;
}

TrackList PLSPlaylist::tracks() {
  if (m_fromTracks || tracksLoaded) return m_heldTracks;
  m_heldTracks = tracksOf(entryRecords());
  tracksLoaded = true;
  return m_heldTracks;
}

bool PLSPlaylist::isWritable() const { return QFileInfo(m_fileInfo.path()).isWritable(); }

bool PLSPlaylist::loadPls(QTextStream& stream) {
  TraceScope trace("dj::dbase::PLSPlaylist::loadPls");
  // The file's own entries must come first: a later first read would replace the records appended
  // here.
  readOnce();
  m_records += parsePls(stream.readAll(), playlistFolder(m_fileInfo));
  return true;
}

bool PLSPlaylist::savePlaylist(const QFileInfo& file, bool relativePaths) {
  // Taken before m_fileInfo changes, because a playlist not read yet must still read its old file,
  // not the one about to be written.
  const PlaylistEntries records = entryRecords();
  m_fileInfo = file;
  return writePlaylistBytes(file,
                            plsBytes(records, relativePaths ? playlistFolder(file) : QString()));
}

}  // namespace dj::dbase
