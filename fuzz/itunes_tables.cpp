// The iTunes import's tables: a library file read by the importer's worker
// thread as the program reads it, the tracks and playlists landing in the
// importer's tables on this thread. Each name is listed once and has its
// playlist; each playlist names tracks by their ids.

#include <QEventLoop>
#include <QSet>

#include "browser/models/itunesimporter.h"
#include "fuzz/fuzzhome.h"

using dj::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QString path = dj::fuzz::writeInput("Music/iTunes/iTunes Music Library.xml", data, size);
  dj::dbase::ITunesImporter importer;
  importer.setLibraryFilePath(path);
  QEventLoop loop;
  bool ended = false;
  const auto end = [&] {
    ended = true;
    loop.quit();
  };
  QObject::connect(&importer, &dj::dbase::ITunesImporter::importSucceeded, &loop, end);
  QObject::connect(&importer, &dj::dbase::ITunesImporter::importFailed, &loop, end);
  importer.startImporting();
  if (!ended) loop.exec();

  check(!importer.importing && !importer.worker, "the import has not ended");
  check(QSet<QString>(importer.playlistNames.begin(), importer.playlistNames.end()).size() ==
            importer.playlistNames.size(),
        "a playlist name listed twice");
  check(importer.playlistNames.size() == importer.playlistsByName.size(),
        "names and playlists differ in number");
  for (const QString& name : std::as_const(importer.playlistNames))
    check(importer.playlistsByName.contains(name), "a name without its playlist");
  for (auto it = importer.tracksById.cbegin(); it != importer.tracksById.cend(); ++it)
    check(it.value() != nullptr, "an empty track in the table");
  return 0;
}
