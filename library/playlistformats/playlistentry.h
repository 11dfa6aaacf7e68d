#pragma once

#include <QList>
#include <QString>

namespace dj::dbase {

// One entry of a playlist file as read: its location resolved to an
// absolute path (or, for an address of another scheme, as written), the
// title and length the file gives for it.
struct PlaylistEntry {
  QString path;
  QString title;
  int seconds = 0;  // as the file gives it; M3U uses -1 for "unknown"

  // A local file: an absolute path, "/..." or a drive path "C:/...". An
  // address of another scheme, or an empty location, is kept in the
  // records but is no track.
  bool isLocal() const;

  friend bool operator==(const PlaylistEntry&, const PlaylistEntry&) = default;
};

}  // namespace dj::dbase

// Records move by their bytes when a list grows.
Q_DECLARE_TYPEINFO(dj::dbase::PlaylistEntry, Q_RELOCATABLE_TYPE);

namespace dj::dbase {

using PlaylistEntries = QList<PlaylistEntry>;

// Whether a path is local: "/..." or a drive path "C:/...".
bool isLocalPath(QStringView path);

// The local paths of the entries, in order.
QStringList localPaths(const PlaylistEntries& entries);

// Whether text starts with a URL scheme ("http:", "smb:", "file:"); a
// drive letter ("C:") is no scheme.
bool hasUrlScheme(QStringView text);

}  // namespace dj::dbase
