#pragma once

#include <QFileInfo>
#include <QString>

#include "library/playlistformats/playlistentry.h"
#include "library/playlistformats/xspfformat.h"
#include "library/track.h"

// Names and kinds of playlist files, and tracks as playlist entries.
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

// The length written for a track: its "Length" in whole seconds, truncated
// toward zero; 0 when it is no number or out of range.
int playlistSeconds(const Track& track);

// A track as a playlist entry (path, title, seconds), and as an XSPF track
// (location, title, creator, annotation, album, number, length).
PlaylistEntry playlistEntryOf(const Track& track);
XSPFTrackTexts xspfTrackOf(const Track& track);
// The entries of the non-null tracks, in order.
PlaylistEntries playlistEntriesOf(const TrackList& tracks);

// Writes the non-null tracks to file in that kind's format (an XSPF file
// gets `xspfTitle` as its title); false for another kind or when writing
// fails, and the old file is then kept.
bool writeTracksAsPlaylist(int kind, const TrackList& tracks, const QFileInfo& file,
                           const QString& xspfTitle = QString());

// Appends the non-null tracks to the file's own entries, which are kept as
// they are (entries the library does not know included), and rewrites it
// in its own format; `entries` gets the file's entries afterwards. False
// when the file is no playlist kind, is missing or cannot be written, and
// when it could not be read in full (a line not understood, a zero byte,
// XML cut short or too large to read): the file is then left as it was,
// and `refusal`, when given, says what was not read.
bool appendToPlaylistFile(const QFileInfo& file, const TrackList& tracks,
                          PlaylistEntries* entries = nullptr, QString* refusal = nullptr);

// The file's entries that name the path `from` name `to` instead, and
// nothing else of the file changes: only the location text of those
// entries, written in the form the old one had (playlistLinesWithPath for
// M3U and PLS; an XSPF file's location becomes a file URL). The result is
// read back before it replaces the file: it must give the old entries
// with that path changed. The file is read and written under its lock
// (PlaylistFileLock). The number changed: 0 when none names it (the file is
// not touched), -1 when the file could not be read in full, changed that
// way or written: it is then left as it was, and `refusal` says why (the
// system's reason for a failed write). A file that is not there or cannot
// be opened (a stick not plugged in, a share not mounted, another user's
// file) names what it named: -1 too, `away` is set and `refusal` is the
// system's reason ("No such file or directory").
int replacePlaylistEntries(const QFileInfo& file, const QString& from, const QString& to,
                           QString* refusal = nullptr, bool* away = nullptr);

// The entries of a playlist file of any kind, read by its suffix (none for
// another suffix).
PlaylistEntries readPlaylistEntries(const QFileInfo& file);

}  // namespace dj::dbase
