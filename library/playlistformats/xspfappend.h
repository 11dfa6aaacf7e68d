#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "library/playlistformats/xspfformat.h"

namespace dj::dbase {

// The bytes of an XSPF file with `tracks` added at the end of its track
// list, every other byte kept as it was: elements and attributes the
// reader does not know, comments, the declaration and the encoding (UTF-8,
// or UTF-16 or UTF-32 with a byte-order mark). Empty, with `why` set, when
// no track list is found to add to or the text is in an encoding it cannot
// keep. The result is a guess from the bytes: the caller reads it back
// before it is written.
QByteArray xspfBytesWithTracks(const QByteArray& bytes, const QList<XSPFTrackTexts>& tracks,
                               QString* why);

// The bytes of an XSPF file in UTF-8 (or ASCII) with the location the
// reader takes of each of the track list's `records` (their indexes among
// its element children, as parseXspf counts them) replaced by the file URL
// of `path`, every other byte kept as it was. Empty, with `why` set, when
// a location is not found where the reader found it or the text is in an
// encoding it cannot keep. Like xspfBytesWithTracks a guess from the
// bytes, to be read back before it is written.
// With a relativeFolder, a location that was a relative reference becomes
// the path relative to that folder, percent-encoded, instead (a base the
// file sets may make that another path: the read-back tells).
QByteArray xspfBytesWithLocation(const QByteArray& bytes, const QList<qsizetype>& records,
                                 const QString& path, QString* why,
                                 const QString& relativeFolder = QString());

}  // namespace dj::dbase
