#pragma once

#include <QByteArray>
#include <QFileInfo>

#include "library/playlistformats/playlistentry.h"

// Extended M3U (".m3u", ".m3u8"): "#EXTM3U", then per entry an
// "#EXTINF:<seconds>,<title>" line and the entry's location, in UTF-8.
namespace dj::dbase {

// The entries of an M3U text, in order: every line that is not empty and
// does not start with "#" (blanks before it allowed), resolved in `folder`
// (a relative one percent-decoded when it is all valid escapes of UTF-8);
// each takes the seconds and title of the "#EXTINF:" line before it.
// `unread`, when given, gets the first thing the entries do not hold: a
// line that is no entry, "#EXTINF:" nor "#EXTM3U", a title without an
// entry, a skipped line, a zero byte.
PlaylistEntries parseM3u(QStringView text, const QString& folder, QString* unread = nullptr);

// The entries of an M3U file (none when it cannot be read); `unread` as
// for parseM3u and readPlaylistText.
PlaylistEntries readM3u(const QFileInfo& file, QString* unread = nullptr);

// The file's bytes for the entries; locations relative to relativeFolder
// when it is not empty.
QByteArray m3uBytes(const PlaylistEntries& entries, const QString& relativeFolder = QString());

}  // namespace dj::dbase
