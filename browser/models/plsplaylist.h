#pragma once

#include "browser/models/playlistfile.h"

namespace dj::dbase {

// A PLS playlist: "[playlist]", "NumberOfEntries=", per entry i the lines
// File<i>, Title<i> and Length<i>, then "Version=2".
class PLSPlaylist : public PlaylistFile {
 public:
  // Opened on an existing file; it is read on first use.
  explicit PLSPlaylist(const QFileInfo& file);
  explicit PLSPlaylist(const TrackList& tracks);
  // Built from entry records, to write them to `file` as they are.
  PLSPlaylist(const QFileInfo& file, const PlaylistEntries& records);

  QString title() const override { return name(); }
  QString name() const override { return m_fileInfo.fileName(); }
  QString filePath() const override { return m_fileInfo.filePath(); }
  QString description() const override { return QStringLiteral("pls"); }
  // The file is the one savePlaylist is given.
  void setName(const QString&) override {}
  // Read once: one new record per local entry.
  TrackList tracks() override;
  QStringList entries() override;
  PlaylistEntries entryRecords() override;
  // The playlist's folder is writable.
  bool isWritable() const override;
  bool load(QTextStream& stream) override { return loadPls(stream); }

  // Reads the stream as PLS, appending its entries to the records.
  bool loadPls(QTextStream& stream);

  // Writes the held tracks (or the records); the playlist's file becomes
  // `file`, also when writing fails (the old file is then kept). With
  // relativePaths, locations relative to the file's folder.
  bool savePlaylist(const QFileInfo& file, bool relativePaths);

  // The number of a key line: the text before the first "=" without its
  // leading non-digits; 0 when that is no number.
  static int entryNumber(const QString& line);

 private:
  void readOnce();

  TrackList m_heldTracks;
  QFileInfo m_fileInfo;
  bool tracksLoaded = false;
  QStringList m_entryPaths;
  PlaylistEntries m_records;
  bool m_fromTracks = false;
  bool m_read = false;
};

}  // namespace dj::dbase
