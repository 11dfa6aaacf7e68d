#pragma once

#include <QFileInfo>
#include <QTextStream>

#include "browser/models/playlist.h"
#include "library/playlistformats/playlistentry.h"

namespace dj::dbase {

// A playlist kept in a file. An object is opened on a file (which it reads
// once, on first use, into entry records), built from tracks to write them,
// or built from entry records to write them back as they are (so a file
// can grow without losing entries the library does not know). Each format
// class has its own savePlaylist(file, relativePaths).
//
// Reading never trusts the file: sizes and lines are bounded, any bytes
// decode, and an entry becomes an absolute path (relative entries are
// taken in the playlist's folder, file URLs decoded) or, for an address of
// another scheme, stays in the records but not in entries().
class PlaylistFile : public Playlist {
 public:
  QString title() const override = 0;
  QString name() const override = 0;
  QString filePath() const override = 0;
  QString description() const override { return QString(); }
  int intProperty() const override { return m_intValue; }
  void setName(const QString&) override {}
  TrackList tracks() override = 0;
  QStringList entries() override = 0;
  void insertTrack(TrackPtr, int) override {}
  void removeTrack(int) override {}
  virtual bool isWritable() const { return false; }
  virtual bool checkPair(int, int) const { return false; }
  virtual bool load(QTextStream&) { return false; }
  virtual void setStringList(const QStringList& list) { m_stringValues = list; }
  virtual QStringList stringList() const { return m_stringValues; }
  virtual void setIntProperty(int value) { m_intValue = value; }

  // The entries as records, in file order (for a playlist built from
  // tracks, those of its non-null tracks).
  virtual PlaylistEntries entryRecords() = 0;

 protected:
  PlaylistFile() = default;

  // One new track record per local entry, with the entry's title and
  // length.
  static TrackList tracksOf(const PlaylistEntries& entries);

 private:
  int m_intValue = 0;
  QStringList m_stringValues;
};

}  // namespace dj::dbase
