#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QFileInfo>
#include <QList>

#include "library/playlistformats/playlistentry.h"

// XSPF (XML Shareable Playlist Format, version 1).
namespace dj::dbase {

// One "track" element: its children's texts. As read, location is empty
// (the entry record holds it, resolved); as written, it is a path (written
// as a file URL) or an address. Empty texts and numbers of
// -1 stand for a child that is not there.
struct XSPFTrackTexts {
  QString location;
  QString identifier;
  QString title;
  QString creator;
  QString annotation;
  QString info;
  QString image;
  QString album;
  int trackNum = -1;
  qint64 durationMs = -1;  // as the file gives it
  QString link;

  friend bool operator==(const XSPFTrackTexts&, const XSPFTrackTexts&) = default;
};

}  // namespace dj::dbase

Q_DECLARE_TYPEINFO(dj::dbase::XSPFTrackTexts, Q_RELOCATABLE_TYPE);

namespace dj::dbase {

// A parsed file: the playlist-level content (the root element, its
// attributes and every child but the tracks, with an empty "trackList"),
// and the tracks as records and as entries (one of each per element child
// of "trackList", in order).
struct XSPFContent {
  QDomDocument head;
  QList<XSPFTrackTexts> tracks;
  PlaylistEntries entries;
  bool complete = false;  // the XML parsed to its end without an error
  QString why;            // what stopped it, when it did not
};

// Streams the bytes (their byte-order mark or declaration tells the
// encoding; bytes that are no valid UTF-8 and declare no other encoding
// read as Windows-1252); locations are resolved in `folder`. What came
// before an error is kept (for bytes the encoding cannot decode, what came
// before the 64 KiB piece holding them). Memory is bounded by the records:
// no tree of the tracks is built, and the parser holds one piece at a time.
//
// From 4 MiB on, a track list in UTF-8 is cut between its elements into
// pieces that a thread per processor (up to 8) takes in turn, each parsed
// inside the root's and the list's start tags; the result is used only
// when every piece and the rest parsed whole. Anything else (an error
// anywhere, a document type declaration, another encoding) is parsed in one
// go, so the content is the same either way.
XSPFContent parseXspf(const QByteArray& bytes, const QString& folder);

// parseXspf with the track list cut at these byte offsets (each moved on
// to the next "<") whatever the size, or where parseXspf would cut it
// when `cuts` is null: for tests. No cuts parse in one go. `pieces` is set
// to the number of pieces parsed apart, 0 when the bytes were parsed in
// one go.
XSPFContent parseXspfInPieces(const QByteArray& bytes, const QString& folder,
                              const QList<qint64>* cuts, int* pieces = nullptr);

// The content of an XSPF file (empty when it cannot be read), read from the
// file in pieces: the file is never held whole.
XSPFContent readXspf(const QFileInfo& file);

// A new playlist document: root "playlist" (version 1, the XSPF namespace)
// holding an empty "trackList".
QDomDocument newXspfDocument();

// The document's "trackList" becomes these tracks, each child in the
// format's order (one is added when the
// root has none). A document without a root is left as it is.
void setXspfTrackList(QDomDocument& document, const QList<XSPFTrackTexts>& tracks);

// The document as the file's UTF-8 bytes, indented by 2, attributes in a
// fixed order, texts that XML cannot carry left out.
QByteArray xspfBytes(const QDomDocument& document);

}  // namespace dj::dbase
