#pragma once

#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include "library/track.h"

namespace dj::dbase {

// A playlist file on disk. An object does one job and is then deleted: it
// is opened on a file to list the file's entries, or built from a list of
// tracks to write them in its format (each format class has its own
// savePlaylist). Files are read and written as UTF-8 with absolute paths.
class PlaylistFile : public QObject {
 public:
  ~PlaylistFile() override = default;

  // The playlist's name as the library lists it.
  virtual QString name() const = 0;
  // The file's path as it was given.
  virtual QString filePath() const = 0;
  // Makes `text`, a file path, the playlist's name or file, as the format
  // keeps it.
  virtual void setName(const QString& text) = 0;
  // The tracks the object was built from (empty for an opened file).
  virtual TrackList tracks() const = 0;
  // Reads the file: the tracks' paths in file order. An unreadable or
  // malformed file gives what could be read.
  virtual QStringList entries() = 0;

 protected:
  PlaylistFile() = default;
};

// The length written for a track: its "Length" in whole seconds, truncated
// toward zero; 0 when it is no number or out of range.
int playlistSeconds(const Track& track);

// A text for one line of a playlist file: a line break in it would start
// a line of its own (read back as an entry), so breaks become blanks.
QString playlistLineText(QString text);

// Reads a playlist file whole, cut at its first zero byte and without a
// UTF-8 byte-order mark (an unreadable file reads as empty).
QString readPlaylistText(const QFileInfo& file);

// Writes the bytes to a temporary file in the target's folder (made when
// missing) and renames it into place; false when that fails, and the old
// file stays as it was.
bool writePlaylistBytes(const QFileInfo& file, const QByteArray& bytes);

}  // namespace dj::dbase
