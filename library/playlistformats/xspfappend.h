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

}  // namespace dj::dbase
