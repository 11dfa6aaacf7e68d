// Playlist files: write-then-read round trips of the three formats, what
// each reader makes of files from elsewhere, and hostile files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <memory>

#include "browser/models/m3uplaylist.h"
#include "browser/models/plsplaylist.h"
#include "browser/models/xspfplaylist.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::writeFile;

inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join("|").toStdString() << ']';
}

namespace {

TrackPtr track(const QString& path, const QString& title, const QString& length) {
  TrackPtr track(new Track(false));
  track->setText(ColumnAbsolutePath, path);
  track->setText(ColumnTitle, title);
  track->setText(ColumnLength, length);
  return track;
}

std::unique_ptr<PlaylistFile> opened(const QString& path) {
  const QFileInfo file(path);
  if (path.endsWith(".pls")) return std::make_unique<PLSPlaylist>(file);
  if (path.endsWith(".xspf")) return std::make_unique<XSPFPlaylist>(file);
  return std::make_unique<M3UPlaylist>(file);
}

bool save(const QString& path, const TrackList& tracks) {
  const QFileInfo file(path);
  if (path.endsWith(".pls")) return PLSPlaylist(tracks).savePlaylist(file, false);
  if (path.endsWith(".xspf")) {
    XSPFPlaylist playlist(tracks);
    playlist.setName(path);
    return playlist.savePlaylist(file, false);
  }
  M3UPlaylist playlist(tracks);
  playlist.setName(path);
  return playlist.savePlaylist(file, false);
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PlaylistFile, RoundTripsOfEachFormatWithNonAsciiPaths) {
  const QStringList paths{
      "/música/Ünïcødé Straße – 東京.mp3",
      "/m/a b,c#d%20e&f<g>'h\".flac",
      "/m/\xF0\x9F\x8E\xA7 percent%.ogg",
  };
  TrackList tracks{track(paths[0], "Title, with a comma", "245.9"), TrackPtr(),
                   track(paths[1], "Two\nlines", "-3.5"), track(paths[2], "Ø", "no number")};
  for (const char* suffix : {"m3u", "m3u8", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    // The folder does not exist yet.
    const QString path = homeDir() + QString("/Listes ü/%1/liste.%1").arg(suffix);
    ASSERT_TRUE(save(path, tracks));
    EXPECT_EQ(opened(path)->entries(), paths);
    EXPECT_EQ(opened(path)->filePath(), path);
    // Saving again replaces the file rather than adding to it.
    ASSERT_TRUE(save(path, {tracks[0]}));
    EXPECT_EQ(opened(path)->entries(), QStringList{paths[0]});
  }
}

TEST(PlaylistFile, WrittenTexts) {
  const TrackList tracks{track("/m/a.mp3", "Song, live", "245.9"), TrackPtr(),
                         track("/m/b.mp3", "Two\r\nlines", "-3.5")};
  const QString m3u = homeDir() + "/w/x.m3u";
  ASSERT_TRUE(save(m3u, tracks));
  EXPECT_EQ(contents(m3u),
            "#EXTM3U\n#EXTINF:245,Song, live\n/m/a.mp3\n#EXTINF:-3,Two  lines\n/m/b.mp3\n");
  const QString pls = homeDir() + "/w/x.pls";
  ASSERT_TRUE(save(pls, tracks));
  EXPECT_EQ(contents(pls),
            "[Playlist]\nNumberOfEntries=2\nFile1=/m/a.mp3\nTitle1=Song, live\nLength1=245\n"
            "File2=/m/b.mp3\nTitle2=Two  lines\nLength2=-3\nVersion=2\n");
  ASSERT_TRUE(save(pls, {}));
  EXPECT_EQ(contents(pls), "[Playlist]\nNumberOfEntries=0\nVersion=2\n");
  const QString xspf = homeDir() + "/w/x.xspf";
  ASSERT_TRUE(save(xspf, {track("/m/a b.mp3", "Song", "245.9")}));
  const QByteArray xml = contents(xspf);
  EXPECT_TRUE(xml.startsWith("<playlist ")) << xml.constData();
  EXPECT_TRUE(xml.contains(" version=\"1\"")) << xml.constData();
  EXPECT_TRUE(xml.contains(" xmlns=\"http://xspf.org/ns/0/\"")) << xml.constData();
  EXPECT_TRUE(xml.contains("<location>file:///m/a%20b.mp3</location>")) << xml.constData();
  EXPECT_TRUE(xml.contains("<duration>245000</duration>")) << xml.constData();
  EXPECT_EQ(XSPFPlaylist(QFileInfo(xspf)).name(), xspf);
}

TEST(PlaylistFile, M3uReading) {
  const struct {
    QByteArray bytes;
    QStringList entries;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:245,Song\nC:\\Music\\Song.mp3\n", {"C:/Music/Song.mp3"}},
      {"#EXTM3U\r\n#EXTINF:245,Song\r\n/m/a.mp3\r\n/m/b.mp3", {"/m/a.mp3", "/m/b.mp3"}},
      {"\xEF\xBB\xBF/m/a.mp3\n", {"/m/a.mp3"}},
      {"# comment\n\n   \n#EXTINF:1,x\n", {"   "}},
      {"file:///m/a.mp3\nrelative/b.mp3\nhttp://host/c.mp3\n",
       {"file:///m/a.mp3", "relative/b.mp3", "http://host/c.mp3"}},
      {QByteArray("/m/a.mp3\n/m/b\0.mp3\n/m/c.mp3\n", 26), {"/m/a.mp3", "/m/b"}},
      {"/m/\xFF\xFE.mp3\n", {QString("/m/") + QChar(0xFFFD) + QChar(0xFFFD) + ".mp3"}},
      {"", {}},
  };
  const QString path = homeDir() + "/r/list.m3u";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    EXPECT_EQ(M3UPlaylist(QFileInfo(path)).entries(), c.entries);
  }
  EXPECT_EQ(M3UPlaylist(QFileInfo(homeDir() + "/r/missing.m3u")).entries(), QStringList());
}

TEST(PlaylistFile, PlsReading) {
  const QString folder = homeDir() + "/Lists";
  const struct {
    QByteArray bytes;
    QStringList entries;
  } cases[] = {
      {"[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=120\nNumberOfEntries=1\nVersion=2\n",
       {folder + "/a.mp3"}},
      // The count names three entries, two are there.
      {"[playlist]\nNumberOfEntries=3\nFile1=/m/a.mp3\nFile2=/m/b.mp3\n", {"/m/a.mp3", "/m/b.mp3"}},
      // Numbers outside 1..count are skipped.
      {"File0=/m/z.mp3\nFile1=/m/a.mp3\nFile9=/m/y.mp3\n", {"/m/a.mp3"}},
      // Lines before the section are not the playlist's; blanks are trimmed
      // and "=" belongs to the value after the first.
      {"File1=/m/before.mp3\r\n[Playlist]\r\n  File1 =  /m/a=b.mp3  \r\n\r\nNumberOfEntries=2\r\n",
       {"/m/a=b.mp3"}},
      {"\xEF\xBB\xBF[playlist]\nFile1=/m/\xC3\xA9t\xC3\xA9.mp3\nVersion=3\nnonsense\n",
       {QString::fromUtf8("/m/\xC3\xA9t\xC3\xA9.mp3")}},
      {"[playlist]\nNumberOfEntries=0\nVersion=2\n", {}},
      {"", {}},
  };
  const QString path = folder + "/list.pls";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    EXPECT_EQ(PLSPlaylist(QFileInfo(path)).entries(), c.entries);
  }
  EXPECT_EQ(PLSPlaylist::entryNumber("File12 = x"), 12);
  EXPECT_EQ(PLSPlaylist::entryNumber("File=x"), 0);
}

TEST(PlaylistFile, XspfReading) {
  const struct {
    QByteArray bytes;
    QStringList entries;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><playlist version=\"1\"><title>T</title>"
       "<trackList><track><location>file:///m/a%20b%C3%A9.mp3</location></track>"
       "<!-- a comment --><foo/>"
       "<track><title>no location</title></track>"
       "<track><location> /m/plain.mp3 </location></track>"
       "<track><location>http://host/c.mp3</location></track>"
       "</trackList></playlist>",
       {QString::fromUtf8("/m/a b\xC3\xA9.mp3"), "", "/m/plain.mp3", "http://host/c.mp3"}},
      // Latin-1 by its declaration.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><playlist><trackList><track>"
       "<location>/m/\xE9.mp3</location></track></trackList></playlist>",
       {QString::fromUtf8("/m/\xC3\xA9.mp3")}},
      // Cut short: what was read before the end.
      {"<playlist><trackList><track><location>/m/a.mp3</location></track>", {"/m/a.mp3"}},
      {"<playlist><title>only</title></playlist>", {}},
      {"not xml at all", {}},
      {"", {}},
  };
  const QString path = homeDir() + "/x/list.xspf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    XSPFPlaylist playlist{QFileInfo(path)};
    EXPECT_EQ(playlist.entries(), c.entries);
  }
}

TEST(PlaylistFile, AWriteBelowAFileFails) {
  ASSERT_TRUE(writeFile(homeDir() + "/blocker", "a file, not a folder"));
  for (const char* suffix : {"m3u", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    EXPECT_FALSE(save(homeDir() + "/blocker/list." + suffix, {track("/m/a.mp3", "A", "1")}));
  }
}

TEST(PlaylistFile, LargeAndHostileFiles) {
  constexpr int kEntries = 100000;
  QByteArray m3u = "#EXTM3U\n", pls = "[playlist]\n", xspf = "<playlist><trackList>";
  for (int i = 1; i <= kEntries; ++i) {
    const QByteArray path = "/m/track " + QByteArray::number(i) + ".mp3";
    m3u += "#EXTINF:1,t\n" + path + "\n";
    pls += "File" + QByteArray::number(i) + "=" + path + "\n";
    xspf += "<track><location>" + path + "</location></track>";
  }
  xspf += "</trackList></playlist>";
  const QString dir = homeDir() + "/big/";
  for (const auto& [name, bytes] : {std::pair{"l.m3u", m3u}, {"l.pls", pls}, {"l.xspf", xspf}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writeFile(dir + name, bytes));
    const QStringList entries = opened(dir + name)->entries();
    ASSERT_EQ(entries.size(), kEntries);
    EXPECT_EQ(entries.last(), "/m/track 100000.mp3");
  }
  // Random bytes, and each format cut short at random places: read as far
  // as they go.
  QRandomGenerator random(46);
  for (int round = 0; round < 40; ++round) {
    QByteArray junk(int(random.bounded(1, 4096)), Qt::Uninitialized);
    for (char& byte : junk) byte = char(random.bounded(256));
    for (const auto& [name, bytes] : {std::pair{"j.m3u", m3u}, {"j.pls", pls}, {"j.xspf", xspf}}) {
      ASSERT_TRUE(
          writeFile(dir + name, round % 2 ? junk : bytes.left(random.bounded(4096)) + junk));
      opened(dir + name)->entries();
    }
  }
}
