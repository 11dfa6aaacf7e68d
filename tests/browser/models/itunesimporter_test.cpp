// The iTunes library import: the tables a library file in iTunes's own
// layout gives (and the same file laid out otherwise), locations, dates,
// the mended decoding, damaged and missing files, and the worker's life.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <ctime>
#include <memory>

#include "app/folders.h"
#include "browser/models/itunesimporter.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::writeFile;

namespace {

// A library file as iTunes writes it: plist DOCTYPE, tab indents, each key
// and its value on one line. With `breaks`, a line break and indent stand
// between every key and its value instead.
class LibraryWriter {
 public:
  explicit LibraryWriter(bool breaks) : m_breaks(breaks) {
    m_out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    value(1, "Major Version", "integer", "1");
    value(1, "Application Version", "string", "12.0");
    value(1, "Music Folder", "string", "file://localhost/C:/Music/");
    m_out += "\t<key>Tracks</key>" + sep(1) + "<dict>\n";
  }
  // One track dictionary; `keys` are (key, type, value).
  void track(const QString& idKey, const QList<std::tuple<QString, QString, QString>>& keys) {
    m_out += "\t\t<key>" + idKey.toUtf8() + "</key>" + sep(2) + "<dict>\n";
    for (const auto& [key, type, text] : keys) value(3, key, type, text);
    m_out += "\t\t</dict>\n";
  }
  void beginPlaylists() { m_out += "\t</dict>\n\t<key>Playlists</key>" + sep(1) + "<array>\n"; }
  void playlist(const QString& name, const QList<int>& ids, bool master = false) {
    m_out += "\t\t<dict>\n";
    value(3, "Name", "string", name);
    if (master) m_out += "\t\t\t<key>Master</key>" + sep(3) + "<true/>\n";
    value(3, "Playlist ID", "integer", "9");
    m_out += "\t\t\t<key>Playlist Items</key>" + sep(3) + "<array>\n";
    for (const int id : ids) {
      m_out += "\t\t\t\t<dict>\n";
      value(5, "Track ID", "integer", QString::number(id));
      m_out += "\t\t\t\t</dict>\n";
    }
    m_out += "\t\t\t</array>\n\t\t</dict>\n";
  }
  QByteArray finish() { return m_out + "\t</array>\n</dict>\n</plist>\n"; }

 private:
  QByteArray sep(int depth) const {
    return m_breaks ? "\n" + QByteArray(depth + 1, '\t') : QByteArray();
  }
  void value(int depth, const QString& key, const QString& type, const QString& text) {
    QString escaped = text.toHtmlEscaped();
    m_out += QByteArray(depth, '\t') + "<key>" + key.toHtmlEscaped().toUtf8() + "</key>" +
             sep(depth) + "<" + type.toUtf8() + ">" + escaped.toUtf8() + "</" + type.toUtf8() +
             ">\n";
  }
  bool m_breaks;
  QByteArray m_out;
};

const QString kDateAdded = "2012-03-04T05:06:07Z";

QString location(int n) {
  switch (n % 3) {
    case 0:
      return QString("file://localhost/C:/Music/a%20b%20%1.mp3").arg(n);
    case 1:
      return QString("file:///Users/x/Music/%1.MP3").arg(n);
    default:
      return QString("file://localhost//server/share/%1.m4a").arg(n);
  }
}

// 50 tracks (ids 101 to 150), one without Track ID, one that is no audio
// (id 999); four playlists: the master, "Party" twice, and "Mixed" naming
// the dropped track.
QByteArray fixture(bool breaks) {
  LibraryWriter writer(breaks);
  for (int n = 1; n <= 50; ++n) {
    QList<std::tuple<QString, QString, QString>> keys{
        {"Track ID", "integer", QString::number(100 + n)},
        {"Name", "string", n == 7 ? "50%AB" : QString("Song %1").arg(n)},
        {"Artist", "string", n == 7 ? "AC%2FDC" : "Artist"},
        {"Album", "string", "Album"},
        {"Genre", "string", "House"},
        {"Kind", "string", "MPEG audio file"},
        {"Size", "integer", "5000000"},
        {"Total Time", "integer", n == 1 ? "215999" : "240000"},
        {"Year", "integer", "2011"},
        {"BPM", "integer", "128"},
        {"Date Added", "date", kDateAdded},
        {"Bit Rate", "integer", "320"},
        {"Play Count", "integer", "3"},
        {"Rating", "integer", n == 2 ? "90" : "80"},
        {"Comments", "string", "100% club"},
        {"Location", "string", location(n)},
    };
    if (n == 2) keys << std::tuple{QString("Play Date"), QString("integer"), QString("3600000000")};
    if (n == 3) {
      keys << std::tuple{QString("Play Date"), QString("integer"), QString("3600000000")};
      keys << std::tuple{QString("Play Date UTC"), QString("date"),
                         QString("2020-01-02T03:04:05Z")};
    }
    writer.track(QString::number(100 + n), keys);
  }
  writer.track("0", {{"Name", "string", "No id"}, {"Location", "string", "file:///m/noid.mp3"}});
  writer.track("999", {{"Track ID", "integer", "999"},
                       {"Name", "string", "Video"},
                       {"Location", "string", "file:///m/video.pdf"}});
  writer.beginPlaylists();
  QList<int> all;
  for (int n = 101; n <= 150; ++n) all << n;
  writer.playlist("Library", all, true);
  writer.playlist("Party", {101, 102});
  writer.playlist("Mixed", {999, 104});
  writer.playlist("Party", {103});
  return writer.finish();
}

struct Tables {
  QHash<int, TrackPtr> tracks;
  QList<int> order;
  QStringList names;
  QHash<QString, TrackIdListPtr> playlists;
  bool completed = false;
};

Tables parse(const QByteArray& bytes) {
  Tables tables;
  QXmlStreamReader reader(bytes);
  ITunesParseHandlers handlers;
  handlers.track = [&](int id, const TrackPtr& track) {
    tables.tracks.insert(id, track);
    tables.order << id;
  };
  handlers.playlist = [&](const QString& name, const TrackIdListPtr& list) {
    if (!tables.names.contains(name)) tables.names << name;
    tables.playlists.insert(name, list);
  };
  tables.completed = parseITunesLibrary(reader, handlers);
  return tables;
}

QString localText(const QDateTime& time) { return Track::dateText(time.toLocalTime()); }

}  // namespace

TEST(ITunesImport, TablesOfALibraryFile) {
  for (const bool breaks : {false, true}) {
    SCOPED_TRACE(breaks ? "line breaks between keys and values" : "iTunes's layout");
    const Tables t = parse(fixture(breaks));
    ASSERT_TRUE(t.completed);
    ASSERT_EQ(t.tracks.size(), 51);  // 50, the one without id, not the video
    EXPECT_FALSE(t.tracks.contains(999));
    ASSERT_TRUE(t.tracks.contains(-1));
    EXPECT_EQ(t.tracks[-1]->title(), "No id");
    EXPECT_EQ(t.order.first(), 101);

    const TrackPtr first = t.tracks[101];
    EXPECT_EQ(first->text(ColumnLength), "215");  // milliseconds truncated
    EXPECT_EQ(first->text(ColumnArtist), "Artist");
    EXPECT_EQ(first->text(ColumnBpm), "128");
    EXPECT_EQ(first->text(ColumnRating), "4");
    EXPECT_EQ(t.tracks[102]->text(ColumnRating), "4.5");
    EXPECT_EQ(first->text(ColumnComment), "100% club");
    EXPECT_EQ(first->text(ColumnYear), "2011");
    EXPECT_EQ(first->text(ColumnFileSize), "5000000");
    EXPECT_EQ(first->text(ColumnBitrate), "320");
    EXPECT_EQ(first->text(ColumnPlayCount), "3");
    // Texts with "%" stay as written.
    EXPECT_EQ(t.tracks[107]->title(), "50%AB");
    EXPECT_EQ(t.tracks[107]->text(ColumnArtist), "AC%2FDC");
    // Dates: First Seen from "Date Added", Last Played from "Play Date UTC"
    // or else the seconds since 1904 of "Play Date".
    const QDateTime added = QDateTime::fromString(kDateAdded, Qt::ISODate);
    EXPECT_EQ(first->text(ColumnFirstSeen), localText(added));
    EXPECT_EQ(first->firstSeenTime, added.toMSecsSinceEpoch());
    EXPECT_EQ(t.tracks[102]->text(ColumnLastPlayed),
              localText(QDateTime(QDate(1904, 1, 1), QTime(0, 0)).addSecs(3600000000)));
    EXPECT_EQ(t.tracks[103]->text(ColumnLastPlayed),
              localText(QDateTime::fromString("2020-01-02T03:04:05Z", Qt::ISODate)));
    EXPECT_EQ(t.tracks[103]->lastPlayedTime,
              QDateTime::fromString("2020-01-02T03:04:05Z", Qt::ISODate).toMSecsSinceEpoch());

    // Locations: Windows drive, macOS, UNC; an upper-case suffix counts.
    const TrackPtr drive = t.tracks[103];
    EXPECT_EQ(drive->absolutePath(), "C:/Music/a b 3.mp3");
    EXPECT_EQ(drive->text(ColumnFilePath), "C:/Music");
    EXPECT_EQ(drive->text(ColumnFileName), "a b 3.mp3");
    EXPECT_EQ(drive->text(ColumnFileType), "mp3");
    EXPECT_EQ(t.tracks[104]->absolutePath(), "/Users/x/Music/4.MP3");
    EXPECT_EQ(t.tracks[104]->text(ColumnFileType), "mp3");
    EXPECT_EQ(t.tracks[105]->absolutePath(), "//server/share/5.m4a");
    EXPECT_EQ(t.tracks[105]->text(ColumnFileDate), "");  // no such file

    EXPECT_EQ(t.names, (QStringList{"Library", "Party", "Mixed"}));
    EXPECT_EQ(t.playlists["Library"]->trackIds.size(), 50);
    EXPECT_EQ(t.playlists["Party"]->trackIds, QVector<int>{103});  // the later one
    EXPECT_EQ(t.playlists["Mixed"]->trackIds, (QVector<int>{999, 104}));
  }
}

TEST(ITunesImport, Locations) {
  const struct {
    const char* location;
    const char* path;
  } cases[] = {
      {"file://localhost/C:/Music/a%20b.mp3", "C:/Music/a b.mp3"},
      {"file://localhost//server/share/x.mp3", "//server/share/x.mp3"},
      {"file:///Users/x/a.mp3", "/Users/x/a.mp3"},
      {"file:///m/50%25AB.mp3", "/m/50%AB.mp3"},  // decoded once
      {"file:///m/caf%C3%A9.mp3", "/m/caf\xC3\xA9.mp3"},
      {"http://host/x.mp3", "http://host/x.mp3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iTunesLocationPath(c.location), QString::fromUtf8(c.path)) << c.location;
}

// File dates: a file that exists gives its modification time, whether its
// folder was met before or not; a missing file of a folder that exists,
// and every file of a missing folder, give none.
TEST(ITunesImport, FileDates) {
  const QString music = homeDir() + "/Music/dated";
  ASSERT_TRUE(writeFile(music + "/a/1.mp3", "1"));
  ASSERT_TRUE(writeFile(music + "/b/3.mp3", "3"));
  const QList<std::pair<QString, bool>> files{
      {music + "/a/0.mp3", false},  // the folder met with a missing file
      {music + "/a/1.mp3", true},   {music + "/b/3.mp3", true},
      {music + "/b/4.mp3", false},  {"/no/such/5.mp3", false},
      {"/no/such/6.mp3", false},
  };
  LibraryWriter writer(false);
  for (int n = 0; n < files.size(); ++n)
    writer.track(QString::number(n + 1), {{"Track ID", "integer", QString::number(n + 1)},
                                          {"Location", "string", "file://" + files[n].first}});
  writer.beginPlaylists();
  const Tables t = parse(writer.finish());
  for (int n = 0; n < files.size(); ++n) {
    const QFileInfo file(files[n].first);
    SCOPED_TRACE(file.filePath().toStdString());
    ASSERT_TRUE(t.tracks.contains(n + 1));
    EXPECT_EQ(t.tracks[n + 1]->text(ColumnFileDate),
              files[n].second ? file.lastModified().toString(Qt::TextDate) : QString());
  }
}

// "Date Added" in the forms a library may hold reads as QDateTime reads
// ISO 8601: the usual form, other offsets, fractions, days that do not
// exist, hours past the day, and junk.
TEST(ITunesImport, DateAddedForms) {
  const QStringList forms{"2012-03-04T05:06:07Z",      "1999-12-31T23:59:59Z",
                          "2024-02-29T12:00:00Z",      "2023-02-29T12:00:00Z",
                          "2012-13-04T05:06:07Z",      "2012-03-04T24:00:00Z",
                          "2012-03-04T05:60:07Z",      "2012-03-04T05:06:07.250Z",
                          "2012-03-04T05:06:07+05:30", "2012-03-04T05:06:07",
                          "0999-03-04T05:06:07Z",      "2012-3-4T05:06:07Z",
                          "２０１２-03-04T05:06:07Z",  "junk",
                          ""};
  LibraryWriter writer(false);
  for (int n = 0; n < forms.size(); ++n)
    writer.track(QString::number(n + 1), {{"Track ID", "integer", QString::number(n + 1)},
                                          {"Date Added", "date", forms[n]},
                                          {"Location", "string", "file:///m/a.mp3"}});
  writer.beginPlaylists();
  const Tables t = parse(writer.finish());
  for (int n = 0; n < forms.size(); ++n) {
    SCOPED_TRACE(forms[n].toStdString());
    ASSERT_TRUE(t.tracks.contains(n + 1));
    EXPECT_EQ(t.tracks[n + 1]->text(ColumnFirstSeen),
              iTunesLocalDateText(QDateTime::fromString(forms[n], Qt::ISODate)));
  }
  EXPECT_EQ(t.tracks[1]->text(ColumnFirstSeen),
            localText(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC)));
}

// Dates are written on the local clock as the C library's conversion writes
// them, in zones with summer time, a half-hour offset and none: every half
// hour across both of a year's changes, the seconds around the changes,
// and the library's range of years.
void expectLocalDatesAsTheCLibraryWritesThem(const char* zone) {
  qputenv("TZ", zone);
  tzset();
  QList<qint64> moments;
  for (const int month : {3, 10, 11}) {
    const qint64 start = QDateTime(QDate(2021, month, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    for (qint64 step = 0; step < 31 * 48; ++step)
      moments.append(start + step * 1800 * 1000 + 17000);
  }
  for (int year = 1971; year <= 2037; year += 3)
    moments.append(QDateTime(QDate(year, 7, 4), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch());
  // The seconds either side of each change, and all of it in an order that
  // goes back and forth in time.
  const QDateTime from(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
  for (const auto& change : QTimeZone::systemTimeZone().transitions(from, from.addYears(3)))
    for (const qint64 step : {-1001, -1000, 0, 1000, 3600000})
      moments.append(change.atUtc.toMSecsSinceEpoch() + step);
  for (qsizetype i = moments.size() - 1; i > 0; --i) moments.swapItemsAt(i, (i * 7919) % (i + 1));
  for (const qint64 ms : moments) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    ASSERT_EQ(iTunesLocalDateText(utc), Track::dateText(utc.toLocalTime()))
        << zone << " " << utc.toString(Qt::ISODate).toStdString();
  }
  const QDateTime offset = QDateTime::fromString("2024-03-02T10:11:12+05:00", Qt::ISODate);
  EXPECT_EQ(iTunesLocalDateText(offset), Track::dateText(offset.toLocalTime()));
  EXPECT_EQ(iTunesLocalDateText(QDateTime()), QString());
}

TEST(ITunesLocalDates, Berlin) { expectLocalDatesAsTheCLibraryWritesThem("Europe/Berlin"); }
TEST(ITunesLocalDates, StJohns) { expectLocalDatesAsTheCLibraryWritesThem("America/St_Johns"); }
TEST(ITunesLocalDates, Kolkata) { expectLocalDatesAsTheCLibraryWritesThem("Asia/Kolkata"); }

TEST(ITunesImport, DamagedAndHostileFiles) {
  const QByteArray whole = fixture(false);
  // Cut inside the playlists: every track and the playlists before the cut.
  const Tables cut = parse(whole.left(whole.indexOf("<string>Mixed</string>")));
  EXPECT_TRUE(cut.completed);
  EXPECT_EQ(cut.tracks.size(), 51);
  EXPECT_EQ(cut.names, (QStringList{"Library", "Party"}));

  const QByteArray deep = "<plist><dict><key>Tracks</key><dict><key>1</key><dict>" +
                          QByteArray("<dict>").repeated(10000) +
                          QByteArray("</dict>").repeated(10000) + "</dict></dict></dict></plist>";
  const QByteArray longName =
      "<plist><dict><key>Tracks</key><dict><key>1</key><dict>"
      "<key>Track ID</key><integer>99999999999</integer>"
      "<key>Name</key><string>" +
      QByteArray(10 << 20, 'n') +
      "</string><key>Location</key><string>file:///m/a.mp3</string>"
      "</dict></dict></dict></plist>";
  const QByteArray entities =
      "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f "
      "\"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
      "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key><string>&f;</string>"
      "<key>Location</key><string>file:///m/a.mp3</string></dict></dict></dict></plist>";
  QByteArray junk(4096, Qt::Uninitialized);
  for (int i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919) % 251);
  EXPECT_EQ(parse("").tracks.size(), 0);
  EXPECT_EQ(parse(junk).tracks.size(), 0);
  EXPECT_EQ(parse(deep).tracks.size(), 0);
  const Tables big = parse(longName);
  ASSERT_EQ(big.tracks.size(), 1);
  EXPECT_TRUE(big.tracks.contains(0));  // a Track ID beyond int reads as 0
  EXPECT_EQ(big.tracks[0]->title().size(), 10 << 20);
  EXPECT_EQ(parse(entities).tracks.size(), 0);
}

TEST(ITunesImport, ImporterOnItsThread) {
  EXPECT_TRUE(ITunesImporter::libraryFilePath().isEmpty() ||
              ITunesImporter::libraryFilePath().endsWith("/iTunes/iTunes Music Library.xml"));
  const QString path = homeDir() + "/Music/iTunes/iTunes Music Library.xml";
  // No file: failed, no names.
  {
    ITunesImporter importer;
    importer.setLibraryFilePath(path);
    QSignalSpy failed(&importer, &ITunesImporter::importFailed);
    importer.startImporting();
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_TRUE(importer.playlistNames.isEmpty());
    EXPECT_EQ(importer.worker, nullptr);
    EXPECT_FALSE(importer.importing);
  }
  // A malformed tail: what came before it, and success.
  const QByteArray whole = fixture(false);
  ASSERT_TRUE(writeFile(path, whole.left(whole.indexOf("<string>Mixed</string>")) + "<<<"));
  ITunesImporter importer;
  importer.setLibraryFilePath(path);
  QSignalSpy succeeded(&importer, &ITunesImporter::importSucceeded);
  importer.startImporting();
  ITunesImporterWorker* const running = importer.worker;
  importer.startImporting();  // while running: nothing new
  EXPECT_EQ(importer.worker, running);
  ASSERT_TRUE(succeeded.wait(30000));
  EXPECT_EQ(succeeded.size(), 1);
  EXPECT_EQ(importer.tracksById.size(), 51);
  EXPECT_EQ(importer.playlistNames, (QStringList{"Library", "Party"}));
  EXPECT_EQ(importer.playlistsByName["Party"]->trackIds, (QVector<int>{101, 102}));
}

// Deleted in the middle of a large file: the worker stops at its next
// check, and nothing reaches the deleted importer afterwards (the memory
// checker would see it).
TEST(ITunesImport, DeletedWhileReading) {
  LibraryWriter writer(false);
  for (int n = 1; n <= 100000; ++n)
    writer.track(QString::number(n), {{"Track ID", "integer", QString::number(n)},
                                      {"Name", "string", "Song"},
                                      {"Location", "string", QString("file:///m/%1.mp3").arg(n)}});
  writer.beginPlaylists();
  const QString path = homeDir() + "/big.xml";
  ASSERT_TRUE(writeFile(path, writer.finish()));
  auto importer = std::make_unique<ITunesImporter>();
  importer->setLibraryFilePath(path);
  int finishedSignals = 0;
  QObject guard;
  QObject::connect(importer.get(), &ITunesImporter::importSucceeded, &guard,
                   [&] { ++finishedSignals; });
  importer->startImporting();
  QTRY_VERIFY_WITH_TIMEOUT(!importer->tracksById.isEmpty(), 60000);
  importer.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(finishedSignals, 0);
}

// Many playlists, some of a name already read: the names keep the order
// they first came in, each once, with the list of the last playlist of
// that name; a second import adds to the tables.
TEST(ITunesImport, ManyPlaylistsKeepOrderAndTheLastOfAName) {
  LibraryWriter writer(false);
  writer.track("1", {{"Track ID", "integer", "1"},
                     {"Name", "string", "Song"},
                     {"Location", "string", "file:///m/1.mp3"}});
  writer.beginPlaylists();
  constexpr int kPlaylists = 5000, kNames = 3000;
  for (int p = 0; p < kPlaylists; ++p) writer.playlist("P" + QString::number(p % kNames), {p});
  const QString path = homeDir() + "/many.xml";
  ASSERT_TRUE(writeFile(path, writer.finish()));
  ITunesImporter importer;
  importer.setLibraryFilePath(path);
  QSignalSpy succeeded(&importer, &ITunesImporter::importSucceeded);
  importer.startImporting();
  ASSERT_TRUE(succeeded.wait(60000));
  QStringList names;
  for (int n = 0; n < kNames; ++n) names << "P" + QString::number(n);
  EXPECT_EQ(importer.playlistNames, names);
  ASSERT_EQ(importer.playlistsByName.size(), kNames);
  EXPECT_EQ(importer.playlistsByName["P0"]->trackIds, QVector<int>{kNames});
  EXPECT_EQ(importer.playlistsByName["P2999"]->trackIds, QVector<int>{2999});
  EXPECT_EQ(importer.tracksById.size(), 1);

  LibraryWriter again(false);
  again.beginPlaylists();
  again.playlist("New", {7});
  again.playlist("P1", {8});
  ASSERT_TRUE(writeFile(path, again.finish()));
  importer.startImporting();
  ASSERT_TRUE(succeeded.wait(60000));
  EXPECT_EQ(importer.playlistNames, names + QStringList{"New"});
  EXPECT_EQ(importer.playlistsByName["P1"]->trackIds, QVector<int>{8});
  EXPECT_EQ(importer.playlistsByName["New"]->trackIds, QVector<int>{7});
}
