#include "library/playlistformats/m3uformat.h"

#include "library/playlistformats/playlisttext.h"

namespace dj::dbase {

PlaylistEntries parseM3u(QStringView text, const QString& folder) {
  PlaylistEntries entries;
  PlaylistEntry info;  // from the last "#EXTINF:" line
  forEachPlaylistLine(text, [&](QStringView line) {
    if (line.startsWith(QLatin1String("#EXTINF:"))) {
      const QStringView rest = line.mid(8);
      const qsizetype comma = rest.indexOf(u',');
      info.seconds = rest.left(comma).trimmed().toInt();  // 0 when no number
      info.title = comma < 0 ? QString() : rest.mid(comma + 1).toString();
      return;
    }
    if (line.isEmpty() || line.startsWith(u'#')) return;
    info.path = resolvePlaylistLocation(line.toString(), folder);
    entries << info;
    info = PlaylistEntry();
  });
  return entries;
}

PlaylistEntries readM3u(const QFileInfo& file) {
  return parseM3u(readPlaylistText(file), playlistFolder(file));
}

QByteArray m3uBytes(const PlaylistEntries& entries, const QString& relativeFolder) {
  QByteArray bytes = "#EXTM3U\n";
  for (const PlaylistEntry& entry : entries) {
    if (entry.path.isEmpty()) continue;
    bytes += "#EXTINF:" + QByteArray::number(entry.seconds) + "," +
             playlistLineText(entry.title).toUtf8() + "\n";
    bytes += playlistLineLocation(entry.path, relativeFolder).toUtf8() + "\n";
  }
  return bytes;
}

}  // namespace dj::dbase
