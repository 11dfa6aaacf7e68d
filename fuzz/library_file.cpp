// The library file as the program opens it at start: the bytes as the
// SQLite file, checked (a damaged file is moved aside and replaced),
// upgraded, loaded into the track cache and queried, then unloaded.

#include <QDir>
#include <QStringList>

#include "fuzz/fuzzhome.h"
#include "library/yplaylistdatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString home = dj::fuzz::startApplication();
  // A fresh folder each time: damaged files are kept aside beside the file.
  QDir(home + "/db").removeRecursively();
  QDir().mkpath(home + "/db");
  const QString path = dj::fuzz::writeInput("db/library.db", data, size);
  if (path.isEmpty()) return 0;

  auto* db = dj::dbase::YPlaylistDatabase::instance();
  if (db->changeDatabase(path)) {
    db->loadAllTracks(nullptr, nullptr);
    const auto tracks = db->allTracks();
    for (qsizetype i = 0; i < tracks.size() && i < 64; ++i)
      db->getTrackCues(tracks[i]->absolutePath());
    QStringList genres;
    db->getGenres(genres);
    db->getArtists();
    db->getAdminValue("Version");
    db->workingPlaylist(0);
  }
  db->unloadDatabase(nullptr, nullptr);
  return 0;
}
