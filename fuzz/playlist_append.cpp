// A track dropped on a playlist file from another program: the bytes as an
// M3U, PLS or XSPF file (the first byte picks the format), and the library
// appends a track to it. A file the append refuses must be left byte for
// byte as it was; one it rewrites must read back in full, with every entry
// it held before (M3U and PLS: with its title and length) and then the
// track, and hold no zero byte.

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzhome.h"
#include "fuzz/playlistinput.h"
#include "library/playlistformats/m3uformat.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistformats/plsformat.h"
#include "library/playlistformats/xspfformat.h"
#include "library/playlistpaths.h"

namespace {

using dj::dbase::PlaylistEntries;

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PlaylistEntries read(const QString& suffix, const QString& path, QString* unread) {
  const QFileInfo file(path);
  if (suffix == QLatin1String("pls")) return dj::dbase::readPls(file, unread);
  if (suffix == QLatin1String("m3u")) return dj::dbase::readM3u(file, unread);
  const dj::dbase::XSPFContent content = dj::dbase::readXspf(file);
  // An empty file has nothing to lose.
  if (!content.complete && file.size() > 0 && unread) *unread = QStringLiteral("incomplete XML");
  return content.entries;
}

void fail(const char* what, const QString& detail) {
  std::fprintf(stderr, "%s: %s\n", what, qUtf8Printable(detail));
  std::abort();
}

// XSPF texts that XML cannot carry are left out when written: the paths
// are what an append must keep there.
QStringList paths(const PlaylistEntries& entries) {
  QStringList out;
  for (const dj::dbase::PlaylistEntry& entry : entries) out << entry.path;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString suffix;
  const QString path = dj::fuzz::writePlaylistInput(data, size, suffix);
  if (path.isEmpty()) return 0;
  const QByteArray before = contents(path);
  QString unread;
  const PlaylistEntries entries = read(suffix, path, &unread);

  // A name holding a zero character and a line break: both must be escaped.
  dj::dbase::TrackPtr track(new dj::dbase::Track(false));
  track->setText(dj::dbase::ColumnAbsolutePath, QString::fromUtf8("/m/a\0b\nc.mp3", 12));
  track->setText(dj::dbase::ColumnTitle, QStringLiteral("Dropped"));
  track->setText(dj::dbase::ColumnLength, QStringLiteral("61"));
  QString refusal;
  if (!dj::dbase::appendToPlaylistFile(QFileInfo(path), {track}, nullptr, &refusal)) {
    if (contents(path) != before) fail("a refused append changed the file", refusal);
    if (unread.isEmpty() && refusal.isEmpty() && suffix != QLatin1String("xspf"))
      fail("an append of a file read in full was refused", path);
    return 0;
  }
  if (!unread.isEmpty()) fail("a file not read in full was written again", unread);
  const QByteArray after = contents(path);
  // UTF-16 and UTF-32 files are written back in their own encoding.
  if (suffix != QLatin1String("xspf") && !dj::dbase::playlistWideEncoding(after) &&
      after.contains('\0'))
    fail("a zero byte was written", QString::fromLatin1(after.toPercentEncoding()));
  QString unreadAfter;
  const PlaylistEntries again = read(suffix, path, &unreadAfter);
  if (!unreadAfter.isEmpty()) fail("the file written does not read in full", unreadAfter);
  const PlaylistEntries expected = entries + PlaylistEntries{dj::dbase::playlistEntryOf(*track)};
  if (suffix == QLatin1String("xspf") ? paths(again) != paths(expected) : again != expected)
    fail("the entries written differ", paths(again).join(QLatin1Char('|')));
  return 0;
}
