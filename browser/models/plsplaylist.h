#pragma once

#include "browser/models/playlistfile.h"

namespace dj::dbase {

// A PLS playlist: "[playlist]", "NumberOfEntries=", per entry i the lines
// File<i>, Title<i> and Length<i>, then "Version=2".
class PLSPlaylist : public PlaylistFile {
 public:
  explicit PLSPlaylist(const QFileInfo& file);  // nothing is read yet
  explicit PLSPlaylist(const TrackList& tracks);

  QString name() const override { return m_fileInfo.fileName(); }
  QString filePath() const override { return m_fileInfo.filePath(); }
  // The file is the one savePlaylist is given.
  void setName(const QString&) override {}
  TrackList tracks() const override { return m_heldTracks; }
  // The File values numbered 1 to the entry count, in file order; a
  // relative one is taken in the playlist's folder.
  QStringList entries() override;

  // Writes the held tracks (null entries skipped); the playlist's file
  // becomes `file`. relativePaths is not supported.
  bool savePlaylist(const QFileInfo& file, bool relativePaths);

  // The number of a key line: the text before the first "=" without its
  // leading non-digits; 0 when that is no number.
  static int entryNumber(const QString& line);

 private:
  TrackList m_heldTracks;
  QFileInfo m_fileInfo;
  QStringList m_entryPaths;
};

}  // namespace dj::dbase
