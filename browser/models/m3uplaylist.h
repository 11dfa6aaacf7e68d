#pragma once

#include "browser/models/playlistfile.h"

namespace dj::dbase {

// An extended M3U playlist (".m3u", ".m3u8"): "#EXTM3U", then per entry an
// "#EXTINF:<seconds>,<title>" line and the entry's location, in UTF-8.
class M3UPlaylist : public PlaylistFile {
 public:
  // Opened on an existing file; it is read on first use.
  explicit M3UPlaylist(const QFileInfo& file);
  // Built from tracks to write; its own file is a fresh name in the
  // "Playlists" folder of the home folder.
  explicit M3UPlaylist(const TrackList& tracks);
  // Built from entry records, to write them to `file` as they are.
  M3UPlaylist(const QFileInfo& file, const PlaylistEntries& records);

  QString title() const override { return name(); }
  QString name() const override { return m_fileInfo.fileName(); }
  QString filePath() const override { return m_fileInfo.filePath(); }
  QString description() const override { return QStringLiteral("m3u"); }
  // The playlist's file becomes `text`.
  void setName(const QString& text) override { m_fileInfo = QFileInfo(text); }
  TrackList tracks() override;
  QStringList entries() override;
  PlaylistEntries entryRecords() override;
  // The file is a file in a writable folder.
  bool isWritable() const override;
  bool load(QTextStream& stream) override { return loadM3u(stream); }

  // Reads the stream's lines as M3U, appending their entries to the
  // records (relative entries taken in the playlist's folder).
  bool loadM3u(QTextStream& stream);

  // Writes the held tracks (or the records) to `file`, or to the
  // playlist's own file when `file` has no file name; with relativePaths,
  // locations relative to the written file's folder. False when writing
  // failed (the old file is kept). The playlist's file does not change.
  bool savePlaylist(const QFileInfo& file, bool relativePaths);

 private:
  void readOnce();

  QFileInfo m_fileInfo;
  TrackList m_heldTracks;
  QStringList m_entryPaths;
  PlaylistEntries m_records;
  bool m_fromTracks = false;
  bool m_read = false;
};

}  // namespace dj::dbase
