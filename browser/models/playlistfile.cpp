#include "browser/models/playlistfile.h"

namespace dj::dbase {

TrackList PlaylistFile::tracksOf(const PlaylistEntries& entries) {
  TrackList tracks;
  tracks.reserve(entries.size());
  for (const PlaylistEntry& entry : entries) {
    if (!entry.isLocal()) continue;
    // A drive path ("C:/...") is no path here: QFileInfo would take it in
    // the current folder.
    TrackPtr track(entry.path.startsWith(u'/') ? new Track(QFileInfo(entry.path), false, false)
                                               : new Track(false));
    if (!entry.path.startsWith(u'/')) track->setText(ColumnAbsolutePath, entry.path);
    if (!entry.title.isEmpty()) track->setText(ColumnTitle, entry.title);
    if (entry.seconds > 0) track->setText(ColumnLength, QString::number(entry.seconds));
    tracks << track;
  }
  return tracks;
}

}  // namespace dj::dbase
