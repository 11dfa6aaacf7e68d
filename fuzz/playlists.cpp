// Playlist files from other programs: the bytes as an M3U, PLS or XSPF
// file (the first byte picks the format), read by the library's reader.
// What it reads is then written by the same format and read again: every
// plain absolute path the program would itself write must come back as it
// went in.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "browser/models/m3uplaylist.h"
#include "browser/models/plsplaylist.h"
#include "browser/models/xspfplaylist.h"
#include "fuzz/fuzzhome.h"
#include "library/track.h"

namespace {

using dj::dbase::PlaylistFile;

std::unique_ptr<PlaylistFile> opened(const QString& suffix, const QString& path) {
  const QFileInfo file(path);
  if (suffix == QLatin1String("pls")) return std::make_unique<dj::dbase::PLSPlaylist>(file);
  if (suffix == QLatin1String("xspf")) return std::make_unique<dj::dbase::XSPFPlaylist>(file);
  return std::make_unique<dj::dbase::M3UPlaylist>(file);
}

bool save(const QString& suffix, const QString& path, const dj::dbase::TrackList& tracks) {
  const QFileInfo file(path);
  if (suffix == QLatin1String("pls")) return dj::dbase::PLSPlaylist(tracks).savePlaylist(file, false);
  if (suffix == QLatin1String("xspf")) {
    dj::dbase::XSPFPlaylist playlist(tracks);
    return playlist.savePlaylist(file, false);
  }
  dj::dbase::M3UPlaylist playlist(tracks);
  return playlist.savePlaylist(file, false);
}

// A path as the program writes one: absolute, no control characters, no
// blanks at either end (the PLS reader trims its values).
bool plainPath(const QString& path) {
  if (!path.startsWith(u'/') || path.trimmed() != path) return false;
  for (const QChar c : path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}

void check(bool ok, const char* what, const QStringList& in, const QStringList& out) {
  if (ok) return;
  std::fprintf(stderr, "%s:\n  wrote [%s]\n  read  [%s]\n", what,
               qUtf8Printable(in.join(QLatin1String("|"))),
               qUtf8Printable(out.join(QLatin1String("|"))));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kSuffixes[] = {"m3u", "pls", "xspf"};
  const QString suffix = QString::fromLatin1(kSuffixes[data[0] % std::size(kSuffixes)]);
  const QString path = dj::fuzz::writeInput("list." + suffix, data + 1, size - 1);
  if (path.isEmpty()) return 0;

  const QStringList entries = opened(suffix, path)->entries();
  for (const QString& entry : entries) {
    if (suffix == QLatin1String("m3u"))
      check(!entry.isEmpty() && !entry.startsWith(u'#') && !entry.contains(u'\n'),
            "an M3U entry that is no path line", entries, {entry});
  }

  QStringList written;
  dj::dbase::TrackList tracks;
  for (const QString& entry : entries) {
    if (!plainPath(entry)) continue;
    dj::dbase::TrackPtr track(new dj::dbase::Track(false));
    track->setText(dj::dbase::ColumnAbsolutePath, entry);
    tracks << track;
    written << entry;
  }
  const QString again = dj::fuzz::startApplication() + "/again." + suffix;
  if (!save(suffix, again, tracks)) return 0;
  const QStringList read = opened(suffix, again)->entries();
  check(read == written, "a written playlist reads back otherwise", written, read);
  return 0;
}
