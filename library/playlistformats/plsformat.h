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
// Inconsistent content draws a diagnostic warning and reading goes on.
PlaylistEntries parsePls(QStringView text, const QString& folder);

// The entries of a PLS file (none when it cannot be read).
PlaylistEntries readPls(const QFileInfo& file);

// The file's bytes for the entries; locations relative to relativeFolder
// when it is not empty.
QByteArray plsBytes(const PlaylistEntries& entries, const QString& relativeFolder = QString());

// The number of a key line: the text before the first "=" without its
// leading non-digits; 0 when that is no number (or beyond int).
int plsEntryNumber(QStringView line);

}  // namespace dj::dbase
