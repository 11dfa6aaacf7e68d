#pragma once

#include <QDateTime>
#include <QDomDocument>

#include "browser/models/playlistfile.h"
#include "library/playlistformats/xspfformat.h"

namespace dj::dbase {

// One "track" element as trackList() reads it.
struct XSPFTrack {
  QFileInfo location;
  QString identifier;
  QString title;
  QString creator;
  QString annotation;
  QFileInfo info;
  QFileInfo image;
  QString album;
  int trackNum = 0;  // left unset (0) when the track has no "trackNum"
  int duration = 0;  // milliseconds as the file gives them; 0 when none
  QFileInfo link;
};

// An XSPF playlist (XML, version 1): the object is the document of its
// playlist-level content. A file is streamed when the object is opened on
// it: the playlist-level elements go into the document, the tracks into
// records, so a large file costs its records and no tree of its tracks.
// Tracks are written with their paths as file URLs in "location".
class XSPFPlaylist : public PlaylistFile, public QDomDocument {
 public:
  // Opened on an existing file, which is read at once; a file that does not
  // open or parse leaves the document empty (and keeps the tracks read
  // before a parse error).
  explicit XSPFPlaylist(const QFileInfo& file);
  // A new document with an empty "trackList", for the tracks to write; no
  // file until savePlaylist.
  explicit XSPFPlaylist(const TrackList& tracks);
  // A new document for the entry records, to write them to `file` as they
  // are.
  XSPFPlaylist(const QFileInfo& file, const PlaylistEntries& records);

  QString title() const override;
  QString name() const override { return title(); }
  QString filePath() const override { return m_fileInfo.filePath(); }
  // The annotation when there is one, else "xspf".
  QString description() const override;
  void setName(const QString& text) override;
  // Once: one new record per local entry, with its title, creator,
  // annotation, album, number and length.
  TrackList tracks() override;
  QStringList entries() override;
  PlaylistEntries entryRecords() override;
  // `position` < 0 or beyond the end appends.
  void insertTrack(TrackPtr track, int position) override;
  void removeTrack(int index) override;
  // The folder is writable, and so is the file when it exists.
  bool isWritable() const override;
  bool load(QTextStream& stream) override { return loadXSPF(stream); }

  // The stream's text becomes the document and the tracks; false when it
  // did not parse to its end.
  bool loadXSPF(QTextStream& stream);
  // The document's tracks as records.
  QList<XSPFTrack> trackList() const;
  // The document's "trackList" becomes these tracks.
  void setTrackList(const TrackList& tracks);
  // Writes the document with its tracks; the playlist's file becomes
  // `file`. relativePaths has no effect: locations are file URLs.
  bool savePlaylist(const QFileInfo& file, bool relativePaths);

  // Playlist-level elements: their text as read, and setters that change
  // the document only (savePlaylist writes it).
  QString creator() const;
  QString annotation() const;
  QFileInfo info() const;
  QFileInfo location() const;
  QString identifier() const;
  QFileInfo image() const;
  QDateTime date() const;
  QFileInfo license() const;
  QFileInfo link() const;
  void setTitle(const QString& text);
  void setCreator(const QString& text);
  void setAnnotation(const QString& text);
  void setInfo(const QFileInfo& file);
  void setLocation(const QFileInfo& file);
  void setIdentifier(const QString& text);
  void setImage(const QFileInfo& file);
  void setDate(const QDateTime& date);
  void setLicense(const QFileInfo& file);
  // "attribution" holds "location" children: append puts the new one
  // first, otherwise it replaces them all.
  void setAttribution(const QFileInfo& file, bool append);
  void setLink(const QFileInfo& file);

 private:
  QString rootText(const char* element) const;
  void setRootText(const char* element, const QString& text);
  void insertBeforeTrackList(const QDomNode& node);
  void readContent(XSPFContent content);

  bool tracksLoaded = false;
  TrackList m_heldTracks;
  QStringList m_entryPaths;
  QFileInfo m_fileInfo;
  // The tracks as read (or as built from records), and their entries.
  QList<XSPFTrackTexts> m_trackTexts;
  PlaylistEntries m_records;
  // The held tracks, not the records, are the playlist's tracks.
  bool m_tracksHeld = false;
};

}  // namespace dj::dbase
