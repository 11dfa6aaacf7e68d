// Playlist files: write-then-read round trips of the three formats, what
// each reader makes of files from elsewhere, and hostile files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <memory>

#include "library/playlistformats/playlisttext.h"
#include "library/playlistpaths.h"

#include "browser/models/m3uplaylist.h"
#include "browser/models/plsplaylist.h"
#include "browser/models/xspfplaylist.h"
#include "tests/support/messagecapture.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::writeFile;

namespace {

// Length is passed as text, not as a number, so a test can give "245.9", "-3.5" or "no number" and
// see what a writer makes of it. Columns that are not set here, such as the artist, stay with
// whatever a new Track holds.
TrackPtr track(const QString& path, const QString& title, const QString& length) {
  TrackPtr track(new Track(false));
  track->setText(ColumnAbsolutePath, path);
  track->setText(ColumnTitle, title);
  track->setText(ColumnLength, length);
  return track;
}

// The suffix picks the class, and a path with neither of the two tested endings becomes an M3U
// playlist; that is how "m3u8" is covered. The comparison is case-sensitive, so "X.PLS" would be
// opened as M3U.
std::unique_ptr<PlaylistFile> opened(const QString& path) {
  const QFileInfo file(path);
  if (path.endsWith(".pls")) return std::make_unique<PLSPlaylist>(file);
  if (path.endsWith(".xspf")) return std::make_unique<XSPFPlaylist>(file);
  return std::make_unique<M3UPlaylist>(file);
}

// A playlist of that file's kind built from entry records.
std::unique_ptr<PlaylistFile> fromRecords(const QString& path, const PlaylistEntries& records) {
  // The suffix rule has to stay the same as in opened(), because the round trips write through
  // this function and read back through that one.
  const QFileInfo file(path);
  if (path.endsWith(".pls")) return std::make_unique<PLSPlaylist>(file, records);
  if (path.endsWith(".xspf")) return std::make_unique<XSPFPlaylist>(file, records);
  return std::make_unique<M3UPlaylist>(file, records);
}

// Builds the playlist from records and saves it to the same path. savePlaylist() is called on the
// concrete class, so the kind that fromRecords() chose is found again by casting. The false asks
// for paths that are not made relative to the playlist's folder.
bool saveRecords(const QString& path, const PlaylistEntries& records) {
  const std::unique_ptr<PlaylistFile> playlist = fromRecords(path, records);
  const QFileInfo file(path);
  if (auto* pls = dynamic_cast<PLSPlaylist*>(playlist.get())) return pls->savePlaylist(file, false);
  if (auto* xspf = dynamic_cast<XSPFPlaylist*>(playlist.get()))
    return xspf->savePlaylist(file, false);
  // This cast is unchecked and relies on fromRecords() returning an M3UPlaylist for whatever the
  // two tests above did not match. A fourth kind added there needs its own branch here first, or
  // the call is undefined behaviour.
  return static_cast<M3UPlaylist*>(playlist.get())->savePlaylist(file, false);
}

// Qt's warnings while it lives.
struct WarningCapture : dj::test::MessageCapture {
  // The base class is given the warning type alone, so lines() can be compared with an exact list
  // or count of warnings.
  WarningCapture() : MessageCapture({QtWarningMsg}) {}
};

// The counterpart of saveRecords() for library tracks. Null pointers in the list are passed on as
// they are, since leaving them out is part of what the tests check. The result is that of
// savePlaylist(), false when the file could not be written.
bool save(const QString& path, const TrackList& tracks) {
  const QFileInfo file(path);
  if (path.endsWith(".pls")) return PLSPlaylist(tracks).savePlaylist(file, false);
  if (path.endsWith(".xspf")) {
    XSPFPlaylist playlist(tracks);
    // An XSPF playlist takes its name as its title, so the full path ends up in the title element;
    // WrittenTexts reads it back through name().
    playlist.setName(path);
    return playlist.savePlaylist(file, false);
  }
  M3UPlaylist playlist(tracks);
  playlist.setName(path);
  return playlist.savePlaylist(file, false);
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparisons with
// non-empty text therefore fail when the file was not written, while a count of 0 would also hold
// for a file that is not there.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PlaylistFile, RoundTripsOfEachFormatWithNonAsciiPaths) {
  // The second name holds a literal "%20", characters that XML must escape, a comma and a "#"; the
  // third has a character outside the 16-bit range and a "%" with no digits after it. They must
  // come back exactly so, with "%20" not turned into a blank.
  const QStringList paths{
      "/música/Ünïcødé Straße – 東京.mp3",
      "/m/a b,c#d%20e&f<g>'h\".flac",
      "/m/\xF0\x9F\x8E\xA7 percent%.ogg",
  };
  // Four list items but three expected paths: the null track must be skipped without ending the
  // list or leaving an empty entry. The title with a line break and the length that is no number
  // must not disturb the paths around them.
  TrackList tracks{track(paths[0], "Title, with a comma", "245.9"), TrackPtr(),
                   track(paths[1], "Two\nlines", "-3.5"), track(paths[2], "Ø", "no number")};
  for (const char* suffix : {"m3u", "m3u8", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    // The folder does not exist yet.
    const QString path = homeDir() + QString("/Listes ü/%1/liste.%1").arg(suffix);
    ASSERT_TRUE(save(path, tracks));
    // opened() builds a new object for each check, so the entries come from the file on disk and
    // not from the playlist that was saved.
    EXPECT_EQ(opened(path)->entries(), paths);
    EXPECT_EQ(opened(path)->filePath(), path);
    // Saving again replaces the file rather than adding to it.
    ASSERT_TRUE(save(path, {tracks[0]}));
    EXPECT_EQ(opened(path)->entries(), QStringList{paths[0]});
  }
}

TEST(PlaylistFile, WrittenTexts) {
  // Lengths are cut towards zero: "245.9" is written as 245 and "-3.5" as -3, where rounding down
  // would give -4. The carriage return and the line feed in the title become one blank each, as a
  // break would split the title's line in two.
  const TrackList tracks{track("/m/a.mp3", "Song, live", "245.9"), TrackPtr(),
                         track("/m/b.mp3", "Two\r\nlines", "-3.5")};
  const QString m3u = homeDir() + "/w/x.m3u";
  ASSERT_TRUE(save(m3u, tracks));
  EXPECT_EQ(contents(m3u),
            "#EXTM3U\n#EXTINF:245,Song, live\n/m/a.mp3\n#EXTINF:-3,Two  lines\n/m/b.mp3\n");
  const QString pls = homeDir() + "/w/x.pls";
  ASSERT_TRUE(save(pls, tracks));
  // The null track takes no number: b.mp3 is the third list item but becomes File2, and
  // NumberOfEntries is 2.
  EXPECT_EQ(contents(pls),
            "[Playlist]\nNumberOfEntries=2\nFile1=/m/a.mp3\nTitle1=Song, live\nLength1=245\n"
            "File2=/m/b.mp3\nTitle2=Two  lines\nLength2=-3\nVersion=2\n");
  // An empty list replaces the two entries of the previous save and still gives a complete file
  // with a count of 0.
  ASSERT_TRUE(save(pls, {}));
  EXPECT_EQ(contents(pls), "[Playlist]\nNumberOfEntries=0\nVersion=2\n");
  const QString xspf = homeDir() + "/w/x.xspf";
  ASSERT_TRUE(save(xspf, {track("/m/a b.mp3", "Song", "245.9")}));
  const QByteArray xml = contents(xspf);
  // The document starts directly with its root element, without an XML declaration. The attributes
  // are then looked for one by one, so their order does not matter here.
  EXPECT_TRUE(xml.startsWith("<playlist ")) << xml.constData();
  EXPECT_TRUE(xml.contains(" version=\"1\"")) << xml.constData();
  EXPECT_TRUE(xml.contains(" xmlns=\"http://xspf.org/ns/0/\"")) << xml.constData();
  EXPECT_TRUE(xml.contains("<location>file:///m/a%20b.mp3</location>")) << xml.constData();
  // The fraction is cut before the change to milliseconds: 245.9 becomes 245 and then 245000, not
  // 245900.
  EXPECT_TRUE(xml.contains("<duration>245000</duration>")) << xml.constData();
  EXPECT_EQ(XSPFPlaylist(QFileInfo(xspf)).name(), xspf);
}

TEST(PlaylistFile, M3uReading) {
  // The array with the NUL byte needs its explicit length of 26, since a plain literal would end
  // at the NUL. The list ends there too: "/m/b" is the last entry and the line after it is not
  // read. In the Windows-1252 case the bytes FF and FE become U+00FF and U+00FE, two characters of
  // two bytes each in UTF-8.
  const struct {
    QByteArray bytes;
    QStringList entries;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:245,Song\nC:\\Music\\Song.mp3\n", {"C:/Music/Song.mp3"}},
      {"#EXTM3U\r\n#EXTINF:245,Song\r\n/m/a.mp3\r\n/m/b.mp3", {"/m/a.mp3", "/m/b.mp3"}},
      {"\xEF\xBB\xBF/m/a.mp3\n", {"/m/a.mp3"}},
      // A line of blanks is a (relative) entry.
      {"# comment\n\n   \n#EXTINF:1,x\n", {homeDir() + "/r/   "}},
      {"file:///m/a.mp3\nrelative/b.mp3\nhttp://host/c.mp3\n",
       {"/m/a.mp3", homeDir() + "/r/relative/b.mp3"}},
      {QByteArray("/m/a.mp3\n/m/b\0.mp3\n/m/c.mp3\n", 26), {"/m/a.mp3", "/m/b"}},
      // No valid UTF-8: Windows-1252.
      {"/m/\xFF\xFE.mp3\n", {QString::fromUtf8("/m/\xC3\xBF\xC3\xBE.mp3")}},
      {"", {}},
  };
  // The folder "r" is part of the expected values, because relative lines are resolved against the
  // place of the playlist file. The cases overwrite this one file in turn, so the playlist must be
  // built after each write.
  const QString path = homeDir() + "/r/list.m3u";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    EXPECT_EQ(M3UPlaylist(QFileInfo(path)).entries(), c.entries);
  }
  // A playlist that does not exist reads as an empty list, not as an error the caller has to
  // handle.
  EXPECT_EQ(M3UPlaylist(QFileInfo(homeDir() + "/r/missing.m3u")).entries(), QStringList());
}

TEST(PlaylistFile, PlsReading) {
  const QString folder = homeDir() + "/Lists";
  // A section header is optional: File0, File1 and File9 are read without one. Where a header does
  // come, the lines above it are dropped, so File1=/m/before.mp3 gives no entry while the File1
  // below the header does. A wrong NumberOfEntries neither adds nor removes entries.
  const struct {
    QByteArray bytes;
    QStringList entries;
  } cases[] = {
      {"[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=120\nNumberOfEntries=1\nVersion=2\n",
       {folder + "/a.mp3"}},
      // The count names three entries, two are there.
      {"[playlist]\nNumberOfEntries=3\nFile1=/m/a.mp3\nFile2=/m/b.mp3\n", {"/m/a.mp3", "/m/b.mp3"}},
      // The numbers are labels: one outside 1..count is an entry too.
      {"File0=/m/z.mp3\nFile1=/m/a.mp3\nFile9=/m/y.mp3\n", {"/m/z.mp3", "/m/a.mp3", "/m/y.mp3"}},
      // Lines before the section are not the playlist's; blanks are trimmed
      // and "=" belongs to the value after the first.
      {"File1=/m/before.mp3\r\n[Playlist]\r\n  File1 =  /m/a=b.mp3  \r\n\r\nNumberOfEntries=2\r\n",
       {"/m/a=b.mp3"}},
      {"\xEF\xBB\xBF[playlist]\nFile1=/m/\xC3\xA9t\xC3\xA9.mp3\nVersion=3\nnonsense\n",
       {QString::fromUtf8("/m/\xC3\xA9t\xC3\xA9.mp3")}},
      // ".." is resolved; addresses of other schemes are no entries.
      {"[playlist]\nFile1=../up/a.mp3\nFile2=http://radio/stream\nFile3=C:\\M\\x.mp3\n",
       {homeDir() + "/up/a.mp3", "C:/M/x.mp3"}},
      {"[playlist]\nNumberOfEntries=0\nVersion=2\n", {}},
      {"", {}},
  };
  const QString path = folder + "/list.pls";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    EXPECT_EQ(PLSPlaylist(QFileInfo(path)).entries(), c.entries);
  }
  // The digits after "File" are the number, even with blanks before the "=". A key without digits
  // gives 0, which is also what "File0" would be expected to carry, so 0 alone does not tell the
  // two apart.
  EXPECT_EQ(PLSPlaylist::entryNumber("File12 = x"), 12);
  EXPECT_EQ(PLSPlaylist::entryNumber("File=x"), 0);
}

TEST(PlaylistFile, XspfReading) {
  // In the entity case each level repeats the one before ten times: 10 characters for "a", 100 for
  // "b", up to 10,000,000 for "g". The parse stops at the track that refers to "g", and the track
  // completed before it is kept, just as in the document that is cut short.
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
       {QString::fromUtf8("/m/a b\xC3\xA9.mp3"), "/m/plain.mp3"}},
      // Latin-1 by its declaration.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><playlist><trackList><track>"
       "<location>/m/\xE9.mp3</location></track></trackList></playlist>",
       {QString::fromUtf8("/m/\xC3\xA9.mp3")}},
      // Cut short: what was read before the end.
      {"<playlist><trackList><track><location>/m/a.mp3</location></track>", {"/m/a.mp3"}},
      {"<playlist><title>only</title></playlist>", {}},
      // Relative to the playlist; bytes that are no UTF-8 and declare
      // nothing read as Windows-1252.
      {"<playlist><trackList><track><location>../up/caf\xE9.mp3</location></track>"
       "<track><location>sub\\b.mp3</location></track></trackList></playlist>",
       {homeDir() + QString::fromUtf8("/up/caf\xC3\xA9.mp3"), homeDir() + "/x/sub/b.mp3"}},
      // Entities that would expand without end stop the parse; nothing is
      // read from it.
      {"<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
       "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
       "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
       "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
       "<playlist><trackList><track><location>/m/a.mp3</location></track>"
       "<track><title>&g;</title><location>/m/b.mp3</location></track></trackList></playlist>",
       {"/m/a.mp3"}},
      {"not xml at all", {}},
      {"", {}},
  };
  const QString path = homeDir() + "/x/list.xspf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    // The braces matter: with parentheses this line would declare a function that takes a
    // QFileInfo named path, and no playlist would be built.
    XSPFPlaylist playlist{QFileInfo(path)};
    EXPECT_EQ(playlist.entries(), c.entries);
  }
  // A byte its declared encoding cannot decode, far into a large file: the
  // tracks well before it are read, in order.
  QByteArray bytes = "\xEF\xBB\xBF<playlist><trackList>";
  QStringList written;
  // The tracks are numbered in the order they are written, so a lost, repeated or swapped track
  // shows up in the comparison below. The byte order mark declares UTF-8, in which the byte FF of
  // the final track cannot occur.
  for (int i = 0; i < 4000; ++i) {
    written << "/m/" + QString::number(i) + ".mp3";
    bytes += "<track><location>" + written.last().toUtf8() + "</location></track>";
  }
  bytes += "<track><location>/m/\xFF.mp3</location></track></trackList></playlist>";
  ASSERT_TRUE(writeFile(path, bytes));
  const QStringList read = XSPFPlaylist(QFileInfo(path)).entries();
  // How many tracks come out before the bad byte is not fixed, so a lower bound of 1000 out of
  // 4000 is asked for. Without it the next check would pass on an empty result, as it compares
  // just the first read.size() names.
  EXPECT_GE(read.size(), 1000);
  EXPECT_EQ(read, written.mid(0, read.size()));
}

// Locations as other programs write them: URI references, resolved
// against the playlist's own place or the xml:base of the playlist and the
// track, and the first of a track's locations.
TEST(PlaylistFile, XspfLocationsAreUriReferences) {
  const QString lists = homeDir() + "/lists";
  const struct {
    const char* what;
    QByteArray playlist;  // the root's attributes
    QByteArray track;     // the track's children, and its attributes before "|"
    QString path;
  } cases[] = {
      {"a relative reference", "", "<location>02-Solitude%20over%20the%20River.mp3</location>",
       lists + "/02-Solitude over the River.mp3"},
      {"a relative reference with folders and UTF-8 escapes", "",
       "<location>../My%20Music/caf%C3%A9.mp3</location>",
       homeDir() + QString::fromUtf8("/My Music/caf\xC3\xA9.mp3")},
      {"an escaped \"%\" and a \"#\" left in a name", "",
       "<location>100%25%20Hits%20#1.mp3</location>", lists + "/100% Hits #1.mp3"},
      {"a stray \"%\": a name as written", "", "<location>100% Hits.mp3</location>",
       lists + "/100% Hits.mp3"},
      {"an absolute path reference", "", "<location>/m/a%20b.mp3</location>", "/m/a b.mp3"},
      {"a file URL, decoded once", "", "<location>file:///m/a%2520b.mp3</location>",
       "/m/a%20b.mp3"},
      {"xml:base on the playlist", " xml:base=\"file:///music/Live%20Sets/\"",
       "<location>a%20b.mp3</location>", "/music/Live Sets/a b.mp3"},
      {"a relative xml:base on the playlist", " xml:base=\"../albums/\"",
       "<location>x.mp3</location>", homeDir() + "/albums/x.mp3"},
      {"xml:base on the playlist and the track", " xml:base=\"file:///music/\"",
       " xml:base=\"Artist%20One/\"|<location>x.mp3</location>", "/music/Artist One/x.mp3"},
      {"an absolute xml:base on the track", " xml:base=\"file:///music/\"",
       " xml:base=\"/other/\"|<location>x.mp3</location>", "/other/x.mp3"},
      {"an xml:base on another machine: a stream", " xml:base=\"http://host/music/\"",
       "<location>a%20b.mp3</location>", "http://host/music/a%20b.mp3"},
      {"an absolute location ignores xml:base", " xml:base=\"http://host/music/\"",
       "<location>file:///m/x.mp3</location>", "/m/x.mp3"},
      {"two locations: the first", "",
       "<location>first.mp3</location><location>second.mp3</location>", lists + "/first.mp3"},
      {"an empty location before one that names a file", "",
       "<location> </location><location>second.mp3</location>", lists + "/second.mp3"},
  };
  const QString path = lists + "/Mix.xspf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A row without a bar has no track attributes. indexOf() then gives -1 and mid(bar + 1)
    // becomes mid(0), the whole text, so the children need no case of their own.
    const qsizetype bar = c.track.indexOf('|');
    const QByteArray attributes = bar < 0 ? QByteArray() : c.track.left(bar);
    const QByteArray children = c.track.mid(bar + 1);
    ASSERT_TRUE(writeFile(path,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                          "xmlns=\"http://xspf.org/ns/0/\"" +
                              c.playlist + "><trackList><track" + attributes + ">" + children +
                              "</track></trackList></playlist>\n"));
    XSPFPlaylist playlist{QFileInfo(path)};
    // Records are compared and not entries(), because a location on another host is kept as a
    // record but would be left out of the list of local entries.
    const PlaylistEntries records = playlist.entryRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].path, c.path);
    // The track list must resolve a location to the same place as the record does. The expected
    // path goes through QFileInfo as well, so both sides are treated alike, and value(0) gives an
    // empty record instead of failing on an empty list.
    EXPECT_EQ(playlist.trackList().value(0).location.filePath(), QFileInfo(c.path).filePath());
  }
}

// "blocker" is a regular file, so the folder the playlist needs can be neither found nor created.
// The save must report this with false in the three formats.
TEST(PlaylistFile, AWriteBelowAFileFails) {
  ASSERT_TRUE(writeFile(homeDir() + "/blocker", "a file, not a folder"));
  for (const char* suffix : {"m3u", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    EXPECT_FALSE(save(homeDir() + "/blocker/list." + suffix, {track("/m/a.mp3", "A", "1")}));
  }
}

TEST(PlaylistFile, FilesTooLargeOrNotRegular) {
  const QString dir = homeDir() + "/huge/";
  // A 2 GiB file (sparse): not read.
  QFile big(dir + "big.m3u");
  // The QFile above holds just a name until open(), so the folder can still be made here; without
  // it the open would fail.
  QDir().mkpath(dir);
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.write("/m/a.mp3\n") > 0);
  // Growing the file by resize() writes no data, so the test takes little disk space where sparse
  // files are supported. The entry written first is what makes the check meaningful: an empty
  // result means the file was refused, not that there was nothing to read. The cast is needed
  // because 2 << 30 does not fit an int.
  ASSERT_TRUE(big.resize(qint64(2) << 30));
  big.close();
  {
    // The inner block ends the capture before the append below, so the single warning counted is
    // the one from reading.
    WarningCapture capture;
    EXPECT_EQ(M3UPlaylist(QFileInfo(dir + "big.m3u")).entries(), QStringList());
    EXPECT_EQ(capture.lines().size(), 1);
  }
  // The library does not rewrite it without its entries.
  EXPECT_FALSE(appendToPlaylistFile(QFileInfo(dir + "big.m3u"), {track("/m/b.mp3", "B", "1")}));
  // A line of 1 MB is skipped, the lines around it are read.
  ASSERT_TRUE(
      writeFile(dir + "long.m3u", "/m/a.mp3\n/" + QByteArray(1 << 20, 'x') + "\n/m/b.mp3\n"));
  EXPECT_EQ(M3UPlaylist(QFileInfo(dir + "long.m3u")).entries(),
            (QStringList{"/m/a.mp3", "/m/b.mp3"}));
  // A FIFO is never opened (it would never end), nor is a folder.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "fifo.pls").constData(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, and there is none here. If the check of the
  // file type were lost, this line would hang instead of failing.
  EXPECT_EQ(PLSPlaylist(QFileInfo(dir + "fifo.pls")).entries(), QStringList());
  QDir().mkpath(dir + "folder.xspf");
  EXPECT_EQ(XSPFPlaylist(QFileInfo(dir + "folder.xspf")).entries(), QStringList());
  // Playlist-level content nested 10,000 deep.
  ASSERT_TRUE(writeFile(dir + "deep.xspf", "<playlist>" + QByteArray("<x>").repeated(10000) +
                                               QByteArray("</x>").repeated(10000) +
                                               "<trackList><track><location>/m/a.mp3</location>"
                                               "</track></trackList></playlist>"));
  // The nested elements stand before the track list, so the reader must get past all 10,000 levels
  // and still find the entry behind them.
  EXPECT_EQ(XSPFPlaylist(QFileInfo(dir + "deep.xspf")).entries(), QStringList{"/m/a.mp3"});
}

TEST(PlaylistFile, LargeAndHostileFiles) {
  constexpr int kEntries = 100000;
  QByteArray m3u = "#EXTM3U\n", pls = "[playlist]\n", xspf = "<playlist><trackList>";
  // The three formats are built side by side from the same paths, so one pair of checks fits them
  // all. The XSPF location has a raw blank in it and the PLS text has no NumberOfEntries; both
  // must still read in full.
  for (int i = 1; i <= kEntries; ++i) {
    const QByteArray path = "/m/track " + QByteArray::number(i) + ".mp3";
    m3u += "#EXTINF:1,t\n" + path + "\n";
    pls += "File" + QByteArray::number(i) + "=" + path + "\n";
    xspf += "<track><location>" + path + "</location></track>";
  }
  xspf += "</trackList></playlist>";
  const QString dir = homeDir() + "/big/";
  // The first element is spelled as std::pair to fix the type of the list; the braces after it are
  // then converted to that type. The names are plain const char pointers, so names of different
  // lengths are fine.
  for (const auto& [name, bytes] : {std::pair{"l.m3u", m3u}, {"l.pls", pls}, {"l.xspf", xspf}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writeFile(dir + name, bytes));
    const QStringList entries = opened(dir + name)->entries();
    // This must stop the test on a wrong count, as last() must not be called on an empty list.
    ASSERT_EQ(entries.size(), kEntries);
    EXPECT_EQ(entries.last(), "/m/track 100000.mp3");
  }
  // Random bytes, and each format cut short at random places: read as far
  // as they go (their warnings kept out of the log).
  WarningCapture quiet;
  // A fixed seed gives the same bytes and cuts on each run, so a failure can be repeated. Adding
  // or moving a call to random changes the data of everything after it.
  QRandomGenerator random(46);
  for (int round = 0; round < 40; ++round) {
    // The upper bound is exclusive, so the size is 1 to 4095 bytes. The memory starts
    // uninitialised and is filled by the next line before it is used.
    QByteArray junk(int(random.bounded(1, 4096)), Qt::Uninitialized);
    for (char& byte : junk) byte = char(random.bounded(256));
    for (const auto& [name, bytes] : {std::pair{"j.m3u", m3u}, {"j.pls", pls}, {"j.xspf", xspf}}) {
      ASSERT_TRUE(
          writeFile(dir + name, round % 2 ? junk : bytes.left(random.bounded(4096)) + junk));
      // No result is compared, since there is no right answer for such bytes; the reader has to
      // return without crashing or hanging. Odd rounds give it the random bytes alone, even rounds
      // up to 4095 bytes of a valid list followed by them.
      opened(dir + name)->entries();
    }
  }
}

TEST(PlaylistFile, EntryResolution) {
  const QString folder = homeDir() + "/lists/deep";
  // The row with eight ".." expects to end at the root, which holds while the playlist's folder
  // lies at most eight levels deep. "50%AB.mp3" stays as written because the byte AB alone is not
  // valid UTF-8, while "caf%C3%A9" is and gets decoded. "%2541" becomes "%41" and must not go on
  // to "A".
  const struct {
    QByteArray line;
    QStringList entries;
  } cases[] = {
      {"relative/a.mp3", {folder + "/relative/a.mp3"}},
      {"./a/../b.mp3", {folder + "/b.mp3"}},
      {"../x.mp3", {homeDir() + "/lists/x.mp3"}},
      {"../../../../../../../../x.mp3", {"/x.mp3"}},
      {"sub\\dir\\x.mp3", {folder + "/sub/dir/x.mp3"}},
      {"C:\\Music\\x.mp3", {"C:/Music/x.mp3"}},
      {"/m/50%AB.mp3", {"/m/50%AB.mp3"}},  // a plain path is not decoded
      // A relative one is, when it is all escapes of UTF-8.
      {"sub%20dir/caf%C3%A9.mp3", {folder + QString::fromUtf8("/sub dir/caf\xC3\xA9.mp3")}},
      {"50%AB.mp3", {folder + "/50%AB.mp3"}},
      {"50%.mp3", {folder + "/50%.mp3"}},
      {"file:///m/a%20b.mp3", {"/m/a b.mp3"}},
      {"file:/m/a.mp3", {"/m/a.mp3"}},
      {"file://localhost/m/caf%C3%A9.mp3", {QString::fromUtf8("/m/caf\xC3\xA9.mp3")}},
      {"FILE://LOCALHOST/m/a.mp3", {"/m/a.mp3"}},
      {"file://localhost/C:/Music/a%20b.mp3", {"C:/Music/a b.mp3"}},
      {"file:///C:\\Music\\x.mp3", {"C:/Music/x.mp3"}},
      {"file://localhost//server/share/x.mp3", {"//server/share/x.mp3"}},
      {"file:///m/50%2541.mp3", {"/m/50%41.mp3"}},  // decoded once
      {"file:///m/a%0Ab.mp3", {"/m/a\nb.mp3"}},
      {"file:rel/a%20b.mp3", {folder + "/rel/a b.mp3"}},
      {"file://otherhost/x.mp3", {}},
      {"http://host/c.mp3", {}},
      {"smb://server/share/x.mp3", {}},
      {"/m/caf\xE9 \x80.mp3", {QString::fromUtf8("/m/caf\xC3\xA9 \xE2\x82\xAC.mp3")}},
      {"/m/a.mp3\r/m/b.mp3\r\r", {"/m/a.mp3", "/m/b.mp3"}},
  };
  const QString path = folder + "/list.m3u";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    // The tested line stands below a header and ends with a line feed, so the row that uses bare
    // carriage returns also shows that these separate entries on their own.
    ASSERT_TRUE(writeFile(path, "#EXTM3U\n" + c.line + "\n"));
    EXPECT_EQ(M3UPlaylist(QFileInfo(path)).entries(), c.entries);
  }
}

TEST(PlaylistFile, PathsWithLineBreaksStayOneEntry) {
  // Written raw, the second path would read back as two entries, /m/x and /m/injected.mp3. The
  // others would suffer from trimming of the final blank, from backslashes turned into slashes,
  // from "#" or from "%41" decoded to "A".
  const QStringList paths{"/m/a\nb.mp3",           "/m/x\r\n#EXTINF:1,y\r\n/m/injected.mp3",
                          "/m/blank.mp3 ",         "/m/back\\slash.mp3",
                          "/m/#not a comment.mp3", "/m/%41.mp3"};
  TrackList tracks;
  for (const QString& path : paths) tracks << track(path, "T", "1");
  for (const char* suffix : {"m3u", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    const QString path = homeDir() + "/breaks/list." + suffix;
    ASSERT_TRUE(save(path, tracks));
    EXPECT_EQ(opened(path)->entries(), paths);
  }
  // Shows how M3U keeps such a path on one line: it is written as a file URL with the break as
  // %0A, not as the plain path that WrittenTexts expects for ordinary names.
  EXPECT_TRUE(contents(homeDir() + "/breaks/list.m3u").contains("\nfile:///m/a%0Ab.mp3\n"));
}

TEST(PlaylistFile, RelativePathsAreWrittenInThePlaylistsFolder) {
  const QString folder = homeDir() + "/rel";
  // One track beside the playlist, one below it and one outside its folder, which needs "../" to
  // be reached.
  const TrackList tracks{track(folder + "/a.mp3", "A", "1"), track(folder + "/sub/b.mp3", "B", "2"),
                         track(homeDir() + "/other/c.mp3", "C", "3")};
  M3UPlaylist m3u(tracks);
  // Passing true makes savePlaylist() write paths relative to the folder of the target file, so
  // that folder, not the working directory, decides the text.
  ASSERT_TRUE(m3u.savePlaylist(QFileInfo(folder + "/list.m3u"), true));
  EXPECT_EQ(contents(folder + "/list.m3u"),
            "#EXTM3U\n#EXTINF:1,A\na.mp3\n#EXTINF:2,B\nsub/b.mp3\n#EXTINF:3,C\n../other/c.mp3\n");
  PLSPlaylist pls(tracks);
  ASSERT_TRUE(pls.savePlaylist(QFileInfo(folder + "/list.pls"), true));
  const QStringList expected{folder + "/a.mp3", folder + "/sub/b.mp3", homeDir() + "/other/c.mp3"};
  // Reading resolves the relative texts against the same folder, which brings back the absolute
  // paths the tracks started with.
  EXPECT_EQ(opened(folder + "/list.m3u")->entries(), expected);
  EXPECT_EQ(opened(folder + "/list.pls")->entries(), expected);
}

// Records written back as they are keep what the library does not know:
// addresses, titles and lengths.
TEST(PlaylistFile, EntryRecordsRoundTrip) {
  // A record is a path, a title and a length in seconds. The rows include what a track of the
  // library would not supply: a stream address, an empty title and a length of 0. The comma in the
  // last path must not be taken for the one that ends the length in an M3U line.
  const PlaylistEntries records{{"/m/known.mp3", "Known", 100},
                                {"http://radio.example/stream", "Radio", 0},
                                {homeDir() + "/unknown, not in the library.mp3", "", 7}};
  for (const char* suffix : {"m3u", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    const QString path = homeDir() + "/records/list." + suffix;
    ASSERT_TRUE(saveRecords(path, records));
    // entryRecords() keeps the stream that entries() leaves out. Rewriting a file from entries()
    // would lose that line, which is why additions go through records.
    PlaylistEntries read = opened(path)->entryRecords();
    EXPECT_EQ(read, records);
    // The file grows by one entry and loses nothing.
    read << PlaylistEntry{"/m/new.mp3", "New", 3};
    ASSERT_TRUE(saveRecords(path, read));
    EXPECT_EQ(opened(path)->entryRecords(), read);
    // Through the library's append: the same.
    ASSERT_TRUE(appendToPlaylistFile(QFileInfo(path), {track("/m/more.mp3", "More", "4")}));
    EXPECT_EQ(opened(path)->entryRecords(), (read + PlaylistEntries{{"/m/more.mp3", "More", 4}}));
  }
}

// Pins the whole document, with its indentation and the order of the elements. The length "0.5" is
// cut to 0 seconds, and a track of 0 seconds gets no duration element.
TEST(PlaylistFile, XspfExportOfTwoTracks) {
  TrackPtr first = track("/m/a.mp3", "Song A", "245.9");
  first->setText(ColumnArtist, "Artist A");
  first->setText(ColumnComment, "Comment & <more>");
  first->setText(ColumnAlbum, "Album");
  first->setText(ColumnTracknumber, "7");
  // Empty texts and a length under a second are left out.
  TrackPtr second = track("/m/b c.mp3", "B", "0.5");
  for (const TrackColumn column : {ColumnArtist, ColumnComment, ColumnAlbum})
    second->setText(column, "");
  const QString path = homeDir() + "/export/Two.xspf";
  XSPFPlaylist playlist(TrackList{first, second});
  playlist.setName(path);
  ASSERT_TRUE(playlist.savePlaylist(QFileInfo(path), false));
  // The "%20" in the second location looks like a place marker to QString::arg(). One call
  // replaces just the lowest number, %1, and leaves it alone; a second arg() would overwrite it.
  // To add a value, pass both in one call or build the text in another way.
  EXPECT_EQ(contents(path).toStdString(),
            QString("<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                    "  <title>%1</title>\n"
                    "  <trackList>\n"
                    "    <track>\n"
                    "      <location>file:///m/a.mp3</location>\n"
                    "      <title>Song A</title>\n"
                    "      <creator>Artist A</creator>\n"
                    "      <annotation>Comment &amp; &lt;more&gt;</annotation>\n"
                    "      <album>Album</album>\n"
                    "      <trackNum>7</trackNum>\n"
                    "      <duration>245000</duration>\n"
                    "    </track>\n"
                    "    <track>\n"
                    "      <location>file:///m/b%20c.mp3</location>\n"
                    "      <title>B</title>\n"
                    "    </track>\n"
                    "  </trackList>\n"
                    "</playlist>\n")
                .arg(path)
                .toStdString());
}

TEST(PlaylistFile, ClassTable) {
  const QString folder = homeDir() + "/classes";
  ASSERT_TRUE(writeFile(folder + "/Party.m3u", "#EXTM3U\n/m/a.mp3\nhttp://x/y\nb.mp3\n"));
  ASSERT_TRUE(writeFile(folder + "/Party.pls", "[playlist]\nFile1=/m/a.mp3\nNumberOfEntries=1\n"));
  ASSERT_TRUE(writeFile(folder + "/Party.xspf",
                        "<playlist><annotation>Notes</annotation><trackList><track>"
                        "<location>/m/a.mp3</location><creator>Who</creator></track>"
                        "</trackList></playlist>"));
  // setName: M3U takes it as its file, PLS ignores it, XSPF as its title.
  const struct {
    const char* file;
    const char* title;
    const char* description;
    const char* fileNameAfterSetName;
    const char* titleAfterSetName;
    int tracks;
  } cases[] = {
      {"Party.m3u", "Party.m3u", "m3u", "New.m3u", "New.m3u", 2},
      {"Party.pls", "Party.pls", "pls", "Party.pls", "Party.pls", 1},
      {"Party.xspf", "", "Notes", "Party.xspf", "/elsewhere/New.m3u", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::unique_ptr<PlaylistFile> playlist = opened(folder + "/" + c.file);
    EXPECT_EQ(playlist->title(), c.title);
    EXPECT_EQ(playlist->name(), c.title);
    EXPECT_EQ(playlist->description(), c.description);
    EXPECT_EQ(playlist->index(), -1);
    EXPECT_FALSE(playlist->checkPair(1, 2));
    playlist->setIntProperty(5);
    playlist->setStringList({"a"});
    EXPECT_EQ(playlist->intProperty(), 5);
    EXPECT_EQ(playlist->stringList(), QStringList{"a"});
    // An opened file gives one new record per local entry, so registering
    // it records its rows.
    const TrackList tracks = playlist->tracks();
    // Must stop here on a wrong count, as the next line reads the first track.
    ASSERT_EQ(tracks.size(), c.tracks);
    EXPECT_EQ(tracks[0]->absolutePath(), "/m/a.mp3");
    // Renaming comes last because the earlier checks need the original title. For M3U it changes
    // the path held by the object, so title() follows; nothing is saved under the new name here.
    playlist->setName("/elsewhere/New.m3u");
    EXPECT_EQ(QFileInfo(playlist->filePath()).fileName(), c.fileNameAfterSetName);
    EXPECT_EQ(playlist->title(), c.titleAfterSetName);
  }
  XSPFPlaylist xspf{QFileInfo(folder + "/Party.xspf")};
  EXPECT_EQ(xspf.tracks()[0]->text(ColumnArtist), "Who");
  // Two playlists built before either is saved share the fresh name.
  EXPECT_EQ(M3UPlaylist(TrackList{}).filePath(), M3UPlaylist(TrackList{}).filePath());
  EXPECT_EQ(PLSPlaylist(TrackList{}).filePath(), PLSPlaylist(TrackList{}).filePath());
}

TEST(PlaylistFile, XspfTable) {
  // The three lengths give one duration element: 245.9 becomes 245000, while 0.5 comes to 0
  // seconds and "no number" has no value, so both are left out.
  TrackList tracks{track("/m/a.mp3", "A", "245.9"), track("/m/b.mp3", "B", "0.5"),
                   track("/m/c.mp3", "C", "no number")};
  tracks[0]->setText(ColumnTracknumber, "7");
  tracks[1]->setText(ColumnTracknumber, "seven");
  const QString path = homeDir() + "/xspf/t.xspf";
  XSPFPlaylist written(tracks);
  ASSERT_TRUE(written.savePlaylist(QFileInfo(path), false));
  const QByteArray xml = contents(path);
  EXPECT_EQ(xml.count("<duration>"), 1);
  // Both track numbers that were set give an element, "seven" included, and the third track has
  // none. Reading "seven" back gives 0, as checked below.
  EXPECT_EQ(xml.count("<trackNum>"), 2);
  const QList<XSPFTrack> read = XSPFPlaylist(QFileInfo(path)).trackList();
  ASSERT_EQ(read.size(), 3);
  EXPECT_EQ(read[0].duration, 245000);
  EXPECT_EQ(read[0].trackNum, 7);
  EXPECT_EQ(read[1].trackNum, 0);
  EXPECT_EQ(read[0].location.filePath(), "/m/a.mp3");  // resolved

  ASSERT_TRUE(writeFile(path,
                        "<playlist><date>2012-01-31T08:05:00</date><trackList><foo/>"
                        "<track><bar>x</bar><title>T</title><title>U</title></track>"
                        "</trackList></playlist>"));
  XSPFPlaylist opened{QFileInfo(path)};
  EXPECT_EQ(opened.date(), QDateTime(QDate(2012, 1, 31), QTime(8, 5)));
  const QList<XSPFTrack> records = opened.trackList();
  // The foreign element foo takes up a place in the list, so the real track is at index 1. Code
  // that uses an index into trackList() must count such children too.
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].title, "");   // not a track: an empty record
  EXPECT_EQ(records[1].title, "U");  // a later element wins
  EXPECT_EQ(opened.description(), "xspf");
  opened.setAnnotation("About");
  EXPECT_EQ(opened.description(), "About");
  // The date is written in ISO form without a zone, matching the form that date() read above.
  opened.setDate(QDateTime(QDate(2020, 2, 3), QTime(23, 4, 5)));
  EXPECT_EQ(opened.documentElement().namedItem("date").firstChild().nodeValue(),
            "2020-02-03T23:04:05");
  // With true, earlier entries are kept and the new one goes in front, so after two calls
  // "/second" comes before "/first". With false, as further down, the new entry replaces the whole
  // list and one child is left.
  opened.setAttribution(QFileInfo("/first"), true);
  opened.setAttribution(QFileInfo("/second"), true);
  const QDomNode attribution = opened.documentElement().namedItem("attribution");
  EXPECT_EQ(attribution.firstChild().firstChild().nodeValue(), "/second");
  EXPECT_EQ(attribution.lastChild().firstChild().nodeValue(), "/first");
  opened.setAttribution(QFileInfo("/only"), false);
  EXPECT_EQ(opened.documentElement().namedItem("attribution").childNodes().count(), 1);

  // Setters change the document only: nothing is written, not even to a
  // file that is not there.
  const QString missing = homeDir() + "/xspf/missing.xspf";
  XSPFPlaylist absent{QFileInfo(missing)};
  absent.setTitle("x");
  XSPFPlaylist built(TrackList{});
  built.setTitle("y");
  built.setCreator("z");
  EXPECT_EQ(built.title(), "y");
  EXPECT_EQ(built.creator(), "z");
  EXPECT_FALSE(QFileInfo::exists(missing));
  // The document opened from this path was given the annotation "About" above and not saved, so
  // the file must not contain it.
  EXPECT_EQ(contents(path).count("About"), 0);

  // insertTrack: -1 and beyond the end append.
  XSPFPlaylist list(TrackList{tracks[0]});
  list.insertTrack(tracks[1], -1);
  list.insertTrack(tracks[2], 99);
  list.insertTrack(tracks[1], 0);
  list.removeTrack(3);
  list.removeTrack(3);  // the length: nothing
  ASSERT_TRUE(list.savePlaylist(QFileInfo(path), false));
  EXPECT_EQ(XSPFPlaylist(QFileInfo(path)).entries(),
            (QStringList{"/m/b.mp3", "/m/a.mp3", "/m/b.mp3"}));
}

TEST(PlaylistFile, PlsWarnings) {
  const QString path = homeDir() + "/warn/list.pls";
  // The count is compared with the File lines, streams included: the third row names two, has one
  // file and one stream, and gets no warning about it. A count too large for an int reads as 0, so
  // the last row reports 0 against the 1 entry found, whose own huge number does no harm.
  const struct {
    QByteArray bytes;
    QStringList warnings;
  } cases[] = {
      {"[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=120\nNumberOfEntries=1\nVersion=2\n", {}},
      {"[playlist]\nNumberOfEntries=3\nFile1=/m/a.mp3\nFile2=/m/b.mp3\n",
       {".pls playlist: Invalid \"NumberOfEntries\" value.  NumberOfEntries=3  counted=2"}},
      // A stream's length of -1 reads; a fraction does not.
      {"[playlist]\nNumberOfEntries=2\nFile1=/m/a.mp3\nLength1=1.5\nFile2=http://r/s\n"
       "Length2=-1\nVersion=3\n[playlist]\n",
       {".pls playlist: Unrecognized line: \"Length1=1.5\"", ".pls playlist: Unsupported version.",
        ".pls playlist: Unrecognized line: \"[playlist]\""}},
      {"[playlist]\nNumberOfEntries=99999999999\nFile99999999999=/m/a.mp3\n",
       {".pls playlist: Invalid \"NumberOfEntries\" value.  NumberOfEntries=0  counted=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    ASSERT_TRUE(writeFile(path, c.bytes));
    // Created after the file is written and before it is read, so the lines come from the reader.
    // Their order counts as well, since whole lists are compared.
    WarningCapture capture;
    PLSPlaylist(QFileInfo(path)).entries();
    EXPECT_EQ(capture.lines(), c.warnings);
  }
}
