#pragma once

#include <QByteArray>
#include <QFileInfo>

#include "library/playlistformats/playlistentry.h"

// Extended M3U (".m3u", ".m3u8"): "#EXTM3U", then per entry an
// "#EXTINF:<seconds>,<title>" line and the entry's location, in UTF-8.
namespace dj::dbase {

// The entries of an M3U text, in order: every line that is not empty and
// does not start with "#", resolved in `folder`; each takes the seconds and
// title of the "#EXTINF:" line before it.
PlaylistEntries parseM3u(QStringView text, const QString& folder);

// The entries of an M3U file (none when it cannot be read).
PlaylistEntries readM3u(const QFileInfo& file);

// The file's bytes for the entries; locations relative to relativeFolder
// when it is not empty.
QByteArray m3uBytes(const PlaylistEntries& entries, const QString& relativeFolder = QString());

}  // namespace dj::dbase
