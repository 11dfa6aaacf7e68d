// An iTunes library whose document type declares entities: one entity of
// 4,000 characters referred to thousands of times made a small file take
// gigabytes. Refused before a track is read, with a message.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QXmlStreamReader>

#include "browser/models/itunesimporter.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

namespace {

QByteArray expandingLibrary() {
  QByteArray refs;
  for (int i = 0; i < 2000; ++i) refs += "&e;";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist [<!ENTITY e \"" +
         QByteArray(4000, 'n') +
         "\">]>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
         "<key>1</key><dict><key>Track ID</key><integer>1</integer><key>Name</key><string>" +
         refs +
         "</string><key>Location</key><string>file:///m/a.mp3</string></dict></dict>"
         "<key>Playlists</key><array/></dict></plist>\n";
}

}  // namespace

TEST(ITunesImport, ADocumentTypeDeclaringEntitiesIsRefused) {
  QXmlStreamReader reader(expandingLibrary());
  int tracks = 0;
  ITunesParseHandlers handlers;
  handlers.track = [&](int, const TrackPtr&) { ++tracks; };
  EXPECT_FALSE(parseITunesLibrary(reader, handlers));
  EXPECT_EQ(tracks, 0);
  EXPECT_EQ(reader.error(), QXmlStreamReader::CustomError);

  // On the worker: a failed import, and the reason.
  const QString path = dj::test::homeDir() + "/Music/iTunes/iTunes Music Library.xml";
  ASSERT_TRUE(dj::test::writeFile(path, expandingLibrary()));
  ITunesImporter importer;
  importer.setLibraryFilePath(path);
  QSignalSpy failed(&importer, &ITunesImporter::importFailed);
  QSignalSpy error(&importer, &ITunesImporter::importError);
  importer.startImporting();
  ASSERT_TRUE(failed.wait(30000));
  ASSERT_EQ(error.size(), 1);
  EXPECT_TRUE(error.first().first().toString().contains("entities"));
  EXPECT_TRUE(importer.tracksById.isEmpty());
}
