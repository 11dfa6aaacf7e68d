#pragma once

#include <QByteArray>
#include <QFileInfo>

#include "library/playlistformats/playlistentry.h"

// PLS: "[playlist]", "NumberOfEntries=", per entry i the lines File<i>,
// Title<i> and Length<i>, then "Version=2".
namespace dj::dbase {

// The entries of a PLS text in the order of their File lines, numbered 1
// to the entry count (the counted File lines when the declared count is
// wrong), resolved in `folder`, with the Title and Length of their number.
// Keys are read in any case. Inconsistent content draws a diagnostic
// warning and reading goes on; `unread`, when given, gets the first thing
// the entries do not hold: a line not understood or passed over, a count
// that does not match the File lines, a number out of range or given
// twice, a title or length of no entry.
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

}  // namespace dj::dbase
