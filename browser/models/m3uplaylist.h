#pragma once

#include "browser/models/playlistfile.h"

namespace dj::dbase {

// An M3U playlist: "#EXTM3U", then per track an "#EXTINF:<seconds>,<title>"
// line and the track's path.
class M3UPlaylist : public PlaylistFile {
 public:
  // Opened on an existing file; nothing is read yet.
  explicit M3UPlaylist(const QFileInfo& file);
  // Built from tracks to write; its own file is a fresh name in the
  // "Playlists" folder of the home folder.
  explicit M3UPlaylist(const TrackList& tracks);

  QString name() const override { return m_fileInfo.fileName(); }
  QString filePath() const override { return m_fileInfo.filePath(); }
  void setName(const QString& text) override { m_fileInfo = QFileInfo(text); }
  TrackList tracks() const override { return m_heldTracks; }
  // Every line that is not empty and does not start with "#", as written
  // but for "\" turned into "/". CR LF and LF line ends read alike.
  QStringList entries() override;

  // Writes the held tracks (null entries skipped) to `file`, or to the
  // playlist's own file when `file` has no file name. relativePaths is
  // not supported: paths are always absolute.
  bool savePlaylist(const QFileInfo& file, bool relativePaths);

 private:
  QFileInfo m_fileInfo;
  TrackList m_heldTracks;
  QStringList m_entryPaths;
};

}  // namespace dj::dbase
