#include "library/playlistpaths.h"

#include <sys/stat.h>

#include <QDir>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "app/folders.h"
#include "library/playlistformats/m3uformat.h"
#include "library/playlistformats/playlistlineedit.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistformats/plsformat.h"
#include "library/playlistformats/xspfappend.h"
#include "library/playlistformats/xspfformat.h"

namespace dj::dbase {

int playlistFileKind(const QFileInfo& file) {
  const QString suffix = file.suffix();
  if (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8")) return PlaylistM3U;
  if (suffix == QLatin1String("pls")) return PlaylistPLS;
  if (suffix == QLatin1String("xspf")) return PlaylistXSPF;
  return PlaylistNone;
}

QString playlistExportFolder() { return dj::data_folder() + "/Playlist"; }

QString playlistExportPath(const QString& name, int kind) {
  QString path = playlistExportFolder() + "/" + name;
  switch (kind) {
    case PlaylistM3U:
      return path + ".m3u";
    case PlaylistPLS:
      return path + ".pls";
    case PlaylistXSPF:
      return path + ".xspf";
    default:
      return path;
  }
}

QFileInfo uniquePlaylistFileName(const QString& extension) {
  const QString home = QDir::homePath();
  QFileInfo file(QString("%1/Playlists/Playlist_1.%2").arg(home, extension));
  for (int n = 2; file.exists(); ++n)
    file =
        QFileInfo(QString("%1/Playlists/Playlist_%2.%3").arg(home, QString::number(n), extension));
  return file;
}

int playlistSeconds(const Track& track) {
  const double seconds = track.lengthSeconds();
  if (!std::isfinite(seconds) || std::abs(seconds) >= std::numeric_limits<int>::max()) return 0;
  return int(seconds);  // toward zero
}

PlaylistEntry playlistEntryOf(const Track& track) {
  return {track.absolutePath(), track.title(), playlistSeconds(track)};
}

XSPFTrackTexts xspfTrackOf(const Track& track) {
  const Track::Texts texts = track.allTexts();
  XSPFTrackTexts out;
  out.location = texts[ColumnAbsolutePath];
  out.title = texts[ColumnTitle];
  out.creator = texts[ColumnArtist];
  out.annotation = texts[ColumnComment];
  out.album = texts[ColumnAlbum];
  if (!texts[ColumnTracknumber].isEmpty()) out.trackNum = texts[ColumnTracknumber].toInt();
  if (const int seconds = playlistSeconds(track); seconds > 0)
    out.durationMs = qint64(seconds) * 1000;
  return out;
}

PlaylistEntries playlistEntriesOf(const TrackList& tracks) {
  PlaylistEntries entries;
  entries.reserve(tracks.size());
  for (const TrackPtr& track : tracks)
    if (track) entries << playlistEntryOf(*track);
  return entries;
}

namespace {

// Reads an M3U or PLS file's entries, changes them and writes them all
// anew (appending tracks) in the file's own encoding (UTF-16 or UTF-32 keep their byte-order mark);
// `entries` gets them as changed. A change that returns false leaves the
// file as it is. False when the file could not be read in full (`entries`
// is then left empty) or written; `refusal` says why a file was left as it
// was.
bool rewriteLineEntries(const QFileInfo& file, const PlaylistFileLock& lock, int kind,
                        const std::function<bool(PlaylistEntries&)>& change,
                        PlaylistEntries* entries, QString* refusal) {
  QString unread;
  PlaylistEntries all = kind == PlaylistM3U ? readM3u(file, &unread) : readPls(file, &unread);
  const bool changed = change(all);
  // Only a file read in full is written again: what the reading passed
  // over would be lost.
  if (changed && !unread.isEmpty()) {
    notePlaylistUnread(refusal, unread);
    return false;
  }
  *entries = all;
  if (!changed) return false;
  const QByteArray utf8 = kind == PlaylistM3U ? m3uBytes(all) : plsBytes(all);
  const std::optional<QByteArray> bytes = playlistBytesLike(file, utf8);
  if (!bytes) {
    notePlaylistUnread(refusal, QStringLiteral("its encoding could not be kept"));
    return false;
  }
  QString why;
  if (lock.write(*bytes, &why)) return true;
  notePlaylistUnread(refusal, QStringLiteral("it could not be written (%1)").arg(why));
  return false;
}

QList<XSPFTrackTexts> xspfTracksOf(const TrackList& tracks) {
  QList<XSPFTrackTexts> out;
  out.reserve(tracks.size());
  for (const TrackPtr& track : tracks)
    if (track) out << xspfTrackOf(*track);
  return out;
}

void setXspfTitle(QDomDocument& document, const QString& title) {
  QDomElement root = document.documentElement();
  QDomElement element = document.createElement(QStringLiteral("title"));
  element.appendChild(document.createTextNode(title));
  const QDomNode old = root.namedItem(QStringLiteral("title"));
  if (old.isNull())
    root.insertBefore(element, root.namedItem(QStringLiteral("trackList")));
  else
    root.replaceChild(element, old);
}

}  // namespace

bool writeTracksAsPlaylist(int kind, const TrackList& tracks, const QFileInfo& file,
                           const QString& xspfTitle) {
  const PlaylistFileLock lock(file);
  switch (kind) {
    case PlaylistM3U:
      return lock.write(m3uBytes(playlistEntriesOf(tracks)));
    case PlaylistPLS:
      return lock.write(plsBytes(playlistEntriesOf(tracks)));
    case PlaylistXSPF: {
      QDomDocument document = newXspfDocument();
      if (!xspfTitle.isEmpty()) setXspfTitle(document, xspfTitle);
      setXspfTrackList(document, xspfTracksOf(tracks));
      return lock.write(xspfBytes(document));
    }
    default:
      return false;
  }
}

PlaylistEntries readPlaylistEntries(const QFileInfo& file) {
  switch (playlistFileKind(file)) {
    case PlaylistM3U:
      return readM3u(file);
    case PlaylistPLS:
      return readPls(file);
    case PlaylistXSPF:
      return readXspf(file).entries;
    default:
      return {};
  }
}

bool appendToPlaylistFile(const QFileInfo& file, const TrackList& tracks, PlaylistEntries* entries,
                          QString* refusal) {
  const int kind = playlistFileKind(file);
  if (kind == PlaylistNone || !file.isFile()) return false;
  if (file.size() > kMaxPlaylistFileBytes) {
    notePlaylistUnread(refusal,
                       QStringLiteral("it is larger than %1 MiB").arg(kMaxPlaylistFileBytes >> 20));
    return false;
  }
  // Another program's rewrite of the file waits, and this one for it.
  const PlaylistFileLock lock(file);
  // The file is written again from what was read: whatever the reading
  // passed over would be lost, so a file not read in full is left as it is.
  QString unread;
  bool written = false;
  PlaylistEntries all;
  if (kind == PlaylistXSPF) {
    bool whole = false;
    const QByteArray bytes = readPlaylistBytes(file, &whole);
    const QString folder = playlistFolder(file);
    const XSPFContent content = parseXspf(bytes, folder);
    // An empty file has nothing to lose.
    if (!whole || (!content.complete && !bytes.isEmpty())) {
      notePlaylistUnread(
          refusal, content.why.isEmpty()
                       ? QStringLiteral("its XML could not be read in full")
                       : QStringLiteral("its XML could not be read in full (%1)").arg(content.why));
      return false;
    }
    // The new tracks as a new file of them holds them.
    const QList<XSPFTrackTexts> newTracks = xspfTracksOf(tracks);
    QDomDocument alone = newXspfDocument();
    setXspfTrackList(alone, newTracks);
    const QByteArray aloneBytes = xspfBytes(alone);
    QByteArray added;
    if (content.head.documentElement().isNull()) {
      added = aloneBytes;
    } else {
      // The file is copied through with the tracks added to its list: what
      // the reader passes over (other programs' elements and attributes,
      // comments) stays as it was.
      added = xspfBytesWithTracks(bytes, newTracks, &unread);
      if (added.isEmpty()) {
        notePlaylistUnread(refusal, unread);
        return false;
      }
    }
    // Read back, the file must give what it gave before and then the new
    // tracks, as a new file of them gives them.
    const XSPFContent after = parseXspf(added, folder);
    // The head as read holds an empty track list (one was added if the
    // file had none).
    QDomDocument head = content.head.cloneNode(true).toDocument();
    setXspfTrackList(head, {});
    const PlaylistEntries wanted = content.entries + parseXspf(aloneBytes, folder).entries;
    if (!after.complete || after.entries != wanted ||
        after.tracks.mid(0, content.tracks.size()) != content.tracks ||
        (!content.head.documentElement().isNull() && after.head.toString() != head.toString())) {
      notePlaylistUnread(refusal,
                         QStringLiteral("the tracks could not be added without changing the rest"));
      return false;
    }
    all = after.entries;
    QString why;
    written = lock.write(added, &why);
    if (!written)
      notePlaylistUnread(refusal, QStringLiteral("it could not be written (%1)").arg(why));
  } else {
    written = rewriteLineEntries(
        file, lock, kind,
        [&](PlaylistEntries& read) {
          read += playlistEntriesOf(tracks);
          return true;
        },
        &all, refusal);
  }
  if (entries) *entries = all;
  return written;
}

int replacePlaylistEntries(const QFileInfo& file, const QString& from, const QString& to,
                           QString* refusal, bool* away) {
  if (away) *away = false;
  const int kind = playlistFileKind(file);
  if (kind == PlaylistNone) return 0;
  const auto outOfReach = [refusal, away](const QString& why) {
    if (away) *away = true;
    notePlaylistUnread(refusal, why);
    return -1;
  };
  // A file that is not there now (on a stick not plugged in, a share not
  // mounted) still names what it named: it is not done with.
  struct stat info {};
  if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &info) != 0)
    return outOfReach(QString::fromLocal8Bit(strerror(errno)));
  // A folder or a device is no playlist, and a file too large to read never
  // lists the path either.
  if (!S_ISREG(info.st_mode)) return 0;
  const auto named = [&](const PlaylistEntries& entries) {
    QList<qsizetype> found;
    for (qsizetype i = 0; i < entries.size(); ++i)
      if (entries[i].path == from) found << i;
    return found;
  };
  const auto refuse = [refusal](const QString& why) {
    notePlaylistUnread(refusal, why);
    return -1;
  };
  // Read and written under the file's lock: another program's change
  // between the two would be lost.
  const PlaylistFileLock lock(file);
  QFile in;
  qint64 size = 0;
  if (!openPlaylistFile(file, in, size)) {
    // Nothing read is no answer: a file this user may not read is away
    // from the program as much as a missing one.
    if (in.error() == QFileDevice::OpenError) return outOfReach(in.errorString());
    return 0;
  }
  const QByteArray bytes = in.read(size);
  const bool whole = bytes.size() == size;
  in.close();
  // A read cut short may have passed over the entries that name the path.
  if (!whole) return refuse(QStringLiteral("it could not be read in full"));
  const QString folder = playlistFolder(file);
  QByteArray changed;
  qsizetype count = 0;
  if (kind != PlaylistXSPF) {
    const bool pls = kind == PlaylistPLS;
    const auto entriesOf = [&](const QByteArray& text) {
      return pls ? parsePls(decodePlaylistText(text), folder)
                 : parseM3u(decodePlaylistText(text), folder);
    };
    const PlaylistEntries before = entriesOf(bytes);
    const QList<qsizetype> records = named(before);
    // A file that does not name the path is left as it is, whatever it holds.
    if (records.isEmpty()) return 0;
    count = records.size();
    // Only the lines that name the path change; a line the readers do not
    // understand stays as it is, and is no reason to leave the file.
    QString why;
    changed = playlistLinesWithPath(bytes, pls, folder, from, to, &why);
    if (changed.isEmpty()) return refuse(why);
    PlaylistEntries wanted = before;
    for (const qsizetype i : records) wanted[i].path = to;
    if (entriesOf(changed) != wanted)
      return refuse(QStringLiteral("the location could not be changed without changing the rest"));
  } else {
    const XSPFContent content = parseXspf(bytes, folder);
    const QList<qsizetype> records = named(content.entries);
    if (records.isEmpty()) return 0;
    count = records.size();
    if (!content.complete)
      return refuse(QStringLiteral("its XML could not be read in full"));
    // Read back, the file must give the same, but for those locations.
    PlaylistEntries wanted = content.entries;
    for (const qsizetype i : records) wanted[i].path = to;
    const auto readsBack = [&](const QByteArray& text) {
      const XSPFContent after = parseXspf(text, folder);
      return after.complete && after.entries == wanted && after.tracks == content.tracks &&
             after.head.toString() == content.head.toString();
    };
    // A relative location stays relative where that reads back as the new
    // path (no base of the file's own leads it elsewhere); otherwise every
    // location is the new path's file URL.
    QString why;
    changed = xspfBytesWithLocation(bytes, records, to, &why, folder);
    if (changed.isEmpty()) return refuse(why);
    if (!readsBack(changed)) {
      changed = xspfBytesWithLocation(bytes, records, to, &why);
      if (changed.isEmpty()) return refuse(why);
      if (!readsBack(changed))
        return refuse(
            QStringLiteral("the location could not be changed without changing the rest"));
    }
  }
  QString why;
  if (!lock.write(changed, &why))
    return refuse(QStringLiteral("it could not be written (%1)").arg(why));
  return int(count);
}

}  // namespace dj::dbase
