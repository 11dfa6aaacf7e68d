// Playlist files from other programs: the bytes as an M3U, PLS or XSPF
// file (the first byte picks the format), read by the library's reader.
// Every entry must come out as an absolute path. The local entries are
// then written back by the same format from their records and read again:
// each must come back as itself, whatever it holds (line breaks, blanks,
// backslashes, percent signs, characters of any script). An XSPF file's
// track list is also cut into pieces parsed apart (as large files are):
// the content must be that of the parse in one go.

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
#include "fuzz/playlistinput.h"
#include "library/playlistformats/xspfformat.h"

namespace {

using dj::dbase::PlaylistEntries;
using dj::dbase::PlaylistFile;

std::unique_ptr<PlaylistFile> opened(const QString& suffix, const QString& path) {
  const QFileInfo file(path);
  if (suffix == QLatin1String("pls")) return std::make_unique<dj::dbase::PLSPlaylist>(file);
  if (suffix == QLatin1String("xspf")) return std::make_unique<dj::dbase::XSPFPlaylist>(file);
  return std::make_unique<dj::dbase::M3UPlaylist>(file);
}

bool save(const QString& suffix, const QString& path, const PlaylistEntries& records) {
  const QFileInfo file(path);
  if (suffix == QLatin1String("pls"))
    return dj::dbase::PLSPlaylist(file, records).savePlaylist(file, false);
  if (suffix == QLatin1String("xspf"))
    return dj::dbase::XSPFPlaylist(file, records).savePlaylist(file, false);
  return dj::dbase::M3UPlaylist(file, records).savePlaylist(file, false);
}

void check(bool ok, const char* what, const QStringList& in, const QStringList& out) {
  if (ok) return;
  std::fprintf(stderr, "%s:\n  wrote [%s]\n  read  [%s]\n", what,
               qUtf8Printable(in.join(QLatin1String("|"))),
               qUtf8Printable(out.join(QLatin1String("|"))));
  std::abort();
}

// The bytes parsed with the track list cut at a few places picked from
// them, against the parse in one go.
void checkPieces(const QByteArray& bytes) {
  const qint64 size = bytes.size();
  if (size < 2) return;
  const QList<qint64> cuts{size / 4, size / 2, size * 3 / 4,
                           qint64(uint8_t(bytes[size / 3])) * size / 256};
  const QList<qint64> none;
  const QString folder = QStringLiteral("/lists");
  const dj::dbase::XSPFContent inPieces =
      dj::dbase::parseXspfInPieces(bytes, folder, &cuts, nullptr);
  const dj::dbase::XSPFContent whole = dj::dbase::parseXspfInPieces(bytes, folder, &none, nullptr);
  QStringList in, out;
  for (const dj::dbase::PlaylistEntry& entry : whole.entries) in << entry.path;
  for (const dj::dbase::PlaylistEntry& entry : inPieces.entries) out << entry.path;
  check(inPieces.complete == whole.complete && inPieces.entries == whole.entries &&
            inPieces.tracks == whole.tracks && inPieces.head.toString() == whole.head.toString(),
        "the track list read in pieces differs from the whole", in, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString suffix;
  const QString path = dj::fuzz::writePlaylistInput(data, size, suffix);
  if (path.isEmpty()) return 0;

  if (suffix == QLatin1String("xspf"))
    checkPieces(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

  const std::unique_ptr<PlaylistFile> playlist = opened(suffix, path);
  const QStringList entries = playlist->entries();
  for (const QString& entry : entries)
    check(dj::dbase::isLocalPath(entry), "an entry that is no absolute path", entries, {entry});

  PlaylistEntries records;
  QStringList written;
  for (const dj::dbase::PlaylistEntry& record : playlist->entryRecords()) {
    // Lines of the file are bounded; a very long path written as a URL
    // could pass that bound.
    if (!record.isLocal() || record.path.size() > 8192) continue;
    records << record;
    written << record.path;
  }
  const QString again = dj::fuzz::startApplication() + "/again." + suffix;
  if (!save(suffix, again, records)) return 0;
  const QStringList read = opened(suffix, again)->entries();
  check(read == written, "a written playlist reads back otherwise", written, read);
  return 0;
}
