#pragma once

#include <QByteArray>
#include <QString>

// A path change in the bytes of an M3U or PLS file: the lines that name
// the path get the new one, every other byte stays as it was.
namespace dj::dbase {

// The bytes of an M3U (or, with pls, a PLS) file with the location of each
// entry line that reads as `from` (in `folder`, as the readers resolve it)
// written for `to` in the form the old one had: relative to `folder` when
// it was relative and a relative path reads back as `to`, percent-encoded
// when it was (M3U), a file URL when it was one, in the line's encoding
// (UTF-8, UTF-16 or UTF-32 as the file's byte-order mark names, or
// Windows-1252 in an 8-bit file). Every other byte is kept: other lines,
// comments and lines the readers pass over, blank lines, line ends, the
// byte-order mark. Empty, with `why` set, when the bytes hold a zero, are
// not valid in their encoding, or the new path cannot be written in the
// line's encoding. The result is a guess from the bytes: the caller reads
// it back before it is written.
QByteArray playlistLinesWithPath(const QByteArray& bytes, bool pls, const QString& folder,
                                 const QString& from, const QString& to, QString* why);

}  // namespace dj::dbase
