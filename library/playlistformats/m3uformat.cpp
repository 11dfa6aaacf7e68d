/*
 * Turns M3U text into entries, and entries back into M3U bytes. The parser walks the text once,
 * carrying one half-filled entry from a title line to the next location line, where it is
 * completed, appended and reset. What the entries cannot hold goes into the caller's note, which
 * keeps only the first thing said, and parsing goes on to the end.
 */
#include "library/playlistformats/m3uformat.h"

#include "library/playlistformats/playlisttext.h"

namespace dj::dbase {

namespace {

// A relative entry written percent-encoded, as some players write them
// ("My%20Music/a%20b.mp3").
QString decodedRelativeEntry(const QString& line) {
  // A path from "/" keeps its "%" as written, and resolvePlaylistLocation unescapes a file URL
  // itself, so decoding here would do it twice.
  if (isLocalPath(line) || hasUrlScheme(line)) return line;
  return percentDecodedPath(line);
}

}  // namespace

PlaylistEntries parseM3u(QStringView text, const QString& folder, QString* unread) {
  PlaylistEntries entries;
  PlaylistEntry info;  // from the last "#EXTINF:" line
  bool infoPending = false;
  forEachPlaylistLine(
      text,
      [&](QStringView line) {
        // Other programs indent their directives now and then; a title
        // keeps its blanks at the end.
        qsizetype indent = 0;
        while (indent < line.size() && line[indent].isSpace()) ++indent;
        const QStringView directive = line.mid(indent);
        if (directive.startsWith(QLatin1String("#EXTINF:"))) {
          if (infoPending)
            notePlaylistUnread(
                unread,
                QStringLiteral("the line %1 names no entry").arg(quotedPlaylistLine(directive)));
          const QStringView rest = directive.mid(8);
          // Cut at the first comma, so a title may hold more of them. Without one, indexOf gives
          // -1 and left(-1) is the whole rest: "#EXTINF:215" reads as 215 seconds and no title.
          const qsizetype comma = rest.indexOf(u',');
          const QStringView seconds = rest.left(comma).trimmed();
          bool number = false;
          info.seconds = seconds.toInt(&number);  // 0 when no number
          // Anything but a number there (attributes some players add) would
          // not be written back.
          if (!number && !seconds.isEmpty()) notePlaylistLineUnread(unread, directive);
          info.title = comma < 0 ? QString() : rest.mid(comma + 1).toString();
          infoPending = true;
          return;
        }
        if (directive.startsWith(u'#')) {
          if (directive.trimmed() != QLatin1String("#EXTM3U"))
            notePlaylistLineUnread(unread, directive);
          return;
        }
        if (line.isEmpty()) return;
        // Takes the line with its leading blanks, which belong to the file name; only the test for
        // directives skips them.
        info.path = resolvePlaylistLocation(decodedRelativeEntry(line.toString()), folder);
        if (info.path.isEmpty())
          notePlaylistUnread(
              unread, QStringLiteral("the entry %1 names no file").arg(quotedPlaylistLine(line)));
        entries << info;
        info = PlaylistEntry();
        infoPending = false;
      },
      unread);
  if (infoPending) notePlaylistUnread(unread, QStringLiteral("its last title names no entry"));
  return entries;
}

PlaylistEntries readM3u(const QFileInfo& file, QString* unread) {
  return parseM3u(readPlaylistText(file, unread), playlistFolder(file), unread);
}

QByteArray m3uBytes(const PlaylistEntries& entries, const QString& relativeFolder) {
  QByteArray bytes = "#EXTM3U\n";
  for (const PlaylistEntry& entry : entries) {
    // An empty location line would be passed over on reading, leaving the title without an entry.
    if (entry.path.isEmpty()) continue;
    bytes += "#EXTINF:" + QByteArray::number(entry.seconds) + "," +
             playlistLineText(entry.title).toUtf8() + "\n";
    bytes += playlistLineLocation(entry.path, relativeFolder).toUtf8() + "\n";
  }
  return bytes;
}

}  // namespace dj::dbase
