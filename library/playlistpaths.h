#pragma once

#include <QFileInfo>
#include <QString>

// Names and kinds of playlist files.
namespace dj::dbase {

// The kinds of playlist file, by suffix.
enum PlaylistFileKind { PlaylistM3U = 0, PlaylistPLS = 1, PlaylistXSPF = 2, PlaylistNone = 3 };

// The kind of a file by its suffix, compared case-sensitively: "m3u" and
// "m3u8" are M3U, "pls" PLS, "xspf" XSPF, anything else none.
int playlistFileKind(const QFileInfo& file);

// The folder exported playlists are written to: "Playlist" in the data
// folder.
QString playlistExportFolder();

// Where an export named `name` of that kind goes: the export folder, the
// name and the kind's extension (none for an unknown kind).
QString playlistExportPath(const QString& name, int kind);

// The first of Playlist_1, Playlist_2, ... with that extension in the
// folder "Playlists" of the home folder that does not exist yet. Nothing is
// created.
QFileInfo uniquePlaylistFileName(const QString& extension);

}  // namespace dj::dbase
