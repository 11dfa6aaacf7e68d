#pragma once

#include <QDomDocument>

#include "browser/models/playlistfile.h"

namespace dj::dbase {

// An XSPF playlist (XML, version 1): the object is the document itself.
// Tracks are written with their paths as file URLs in "location".
class XSPFPlaylist : public PlaylistFile, public QDomDocument {
 public:
  // Opened on an existing file, which is parsed at once; a file that does
  // not open or parse leaves the document empty.
  explicit XSPFPlaylist(const QFileInfo& file);
  // A new document with an empty "trackList", for the tracks to write; no
  // file until savePlaylist.
  explicit XSPFPlaylist(const TrackList& tracks);

  // The text of the playlist's "title" element.
  QString title() const;
  void setTitle(const QString& text);

  QString name() const override { return title(); }
  QString filePath() const override { return m_fileInfo.filePath(); }
  void setName(const QString& text) override { setTitle(text); }
  TrackList tracks() const override { return m_heldTracks; }
  // The "location" of every "track" element of the "trackList", in order:
  // a file URL as its local path, any other text as written (a track
  // without a location gives an empty entry).
  QStringList entries() override;

  // Writes the document with the held tracks (null entries skipped); the
  // playlist's file becomes `file`. relativePaths is not supported.
  bool savePlaylist(const QFileInfo& file, bool relativePaths);

 private:
  void setTrackList(const TrackList& tracks);

  TrackList m_heldTracks;
  QStringList m_entryPaths;
  QFileInfo m_fileInfo;
};

}  // namespace dj::dbase
