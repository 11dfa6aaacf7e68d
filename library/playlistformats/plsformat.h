#pragma once

#include <QByteArray>
#include <QFileInfo>

#include "library/playlistformats/playlistentry.h"

// PLS: "[playlist]", "NumberOfEntries=", per entry i the lines File<i>,
// Title<i> and Length<i>, then "Version=2".
namespace dj::dbase {

// The entries of a PLS text: every File line, in file order, resolved in
// `folder`; its number is a label, so gaps and repeats take nothing away.
// The n-th Title and Length lines of a number go to the n-th File line of
// that number. Keys are read in any case. Inconsistent content draws a
// diagnostic warning and reading goes on; `unread`, when given, gets the
// first thing the entries do not hold: a line not understood or passed
// over, a declared count that does not match the File lines, a title or
// length of no entry.
PlaylistEntries parsePls(QStringView text, const QString& folder, QString* unread = nullptr);

// The entries of a PLS file (none when it cannot be read); `unread` as for
// parsePls and readPlaylistText.
PlaylistEntries readPls(const QFileInfo& file, QString* unread = nullptr);

// The file's bytes for the entries; locations relative to relativeFolder
// when it is not empty.
QByteArray plsBytes(const PlaylistEntries& entries, const QString& relativeFolder = QString());

// The number of a key line: the text before the first "=" without its
// leading non-digits; 0 when that is no number (or beyond int).
int plsEntryNumber(QStringView line);

// Whether a trimmed line is a File line ("File<i>=", in any case), and
// whether it is the section line "[playlist]" (in any case), as parsePls
// takes them.
bool isPlsFileLine(QStringView line);
bool isPlsSectionLine(QStringView line);

}  // namespace dj::dbase
