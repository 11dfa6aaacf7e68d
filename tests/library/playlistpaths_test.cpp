// Appending to playlist files written by other programs: a file read in
// full keeps every entry, title and length; a file the readers could not
// read in full is left byte for byte as it was, with a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include "library/playlistformats/m3uformat.h"
#include "library/playlistformats/plsformat.h"
#include "library/playlistformats/xspfformat.h"
#include "library/playlistpaths.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::writeFile;

namespace {

TrackPtr track(const QString& path, const QString& title, const QString& length) {
  return dj::test::makeTrack(path, title, "120", length);
}

// A literal's bytes, zero bytes included.
template <size_t N>
QByteArray bytesOf(const char (&literal)[N]) {
  return QByteArray(literal, N - 1);
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A playlist of 19 entries as another program writes it: keys in lower
// case.
QByteArray lowerCasePls() {
  QByteArray bytes = "[playlist]\nnumberofentries=19\n";
  for (int n = 1; n <= 19; ++n) {
    const QByteArray number = QByteArray::number(n);
    bytes += "file" + number + "=/m/" + number + ".mp3\ntitle" + number + "=Song " + number +
             "\nlength" + number + "=" + QByteArray::number(100 + n) + "\n";
  }
  return bytes + "version=2\n";
}

PlaylistEntries lowerCasePlsEntries() {
  PlaylistEntries entries;
  for (int n = 1; n <= 19; ++n)
    entries << PlaylistEntry{"/m/" + QString::number(n) + ".mp3", "Song " + QString::number(n),
                             100 + n};
  return entries;
}

// A radio list as found: lower-case keys, entries numbered 1 to 11 and 14
// to 21, the count right (19).
QByteArray gappedPls() {
  QByteArray bytes = "[playlist]\nnumberofentries=19\n";
  for (int n = 1; n <= 21; ++n) {
    if (n == 12 || n == 13) continue;
    const QByteArray number = QByteArray::number(n);
    bytes += "file" + number + "=http://radio/" + number + "\ntitle" + number + "=Radio " + number +
             "\nlength" + number + "=-1\n";
  }
  return bytes + "version=2\n";
}

PlaylistEntries gappedPlsEntries() {
  PlaylistEntries entries;
  for (int n = 1; n <= 21; ++n)
    if (n != 12 && n != 13)
      entries << PlaylistEntry{"http://radio/" + QString::number(n), "Radio " + QString::number(n),
                               -1};
  return entries;
}

PlaylistEntries readBack(const QString& path) {
  if (path.endsWith(".pls")) return readPls(QFileInfo(path));
  return readM3u(QFileInfo(path));
}

const PlaylistEntry kDropped{"/m/dropped.mp3", "Dropped", 61};

}  // namespace

// Files from other programs that the readers read in full: the append
// keeps each entry with its title and length, and the file reads back as
// the same entries and the new one.
TEST(PlaylistAppend, ForeignFilesKeepEveryEntry) {
  const QString folder = homeDir() + "/foreign";
  const struct {
    const char* name;
    QByteArray bytes;
    PlaylistEntries entries;
  } cases[] = {
      {"lower.pls", lowerCasePls(), lowerCasePlsEntries()},
      {"mixed.pls",
       "[PLAYLIST]\nNumberOfEntries=1\nFILE1=/m/a.mp3\nTitle1=A\nLENGTH1=5\n",
       {{"/m/a.mp3", "A", 5}}},
      // A stream's length, as other programs write it.
      {"stream-length.pls",
       "[playlist]\nNumberOfEntries=2\nFile1=/m/a.mp3\nLength1=-1\nFile2=http://radio/x\n"
       "Title2=Radio\nLength2=-1\n",
       {{"/m/a.mp3", "", -1}, {"http://radio/x", "Radio", -1}}},
      {"gaps.pls", gappedPls(), gappedPlsEntries()},
      // A number given twice is two entries; each takes the title and
      // length lines of its number in turn, wherever they stand.
      {"repeats.pls",
       "[playlist]\ntitle2=First two\nNumberOfEntries=4\nFile2=/m/a.mp3\nFile2=/m/b.mp3\n"
       "Title2=Second two\nLength2=7\nfile9=/m/c.mp3\nFile0=/m/d.mp3\nTitle0=Zero\n",
       {{"/m/a.mp3", "First two", 7},
        {"/m/b.mp3", "Second two", 0},
        {"/m/c.mp3", "", 0},
        {"/m/d.mp3", "Zero", 0}}},
      // Directives indented.
      {"indented.m3u",
       "  #EXTM3U\n  #EXTINF:120,Indented\n/m/a.mp3\n\t#EXTINF:7,Tab\n/m/b.mp3\n",
       {{"/m/a.mp3", "Indented", 120}, {"/m/b.mp3", "Tab", 7}}},
      // One line in Windows-1252 among UTF-8 lines: only that line is read
      // as such.
      {"mixed.m3u",
       "#EXTM3U\n#EXTINF:1,Caf\xE9\n/m/caf\xE9.mp3\n#EXTINF:2,\xC3\xBC\xE2\x82\xAC\n"
       "/m/\xC3\xBC.mp3\n",
       {{QString::fromUtf8("/m/caf\xC3\xA9.mp3"), QString::fromUtf8("Caf\xC3\xA9"), 1},
        {QString::fromUtf8("/m/\xC3\xBC.mp3"), QString::fromUtf8("\xC3\xBC\xE2\x82\xAC"), 2}}},
      // Relative entries percent-encoded; a "%" of no escape is a name.
      {"encoded.m3u",
       "#EXTM3U\n#EXTINF:3,Enc\nMy%20Music/a%20b%C3%A9.mp3\n100%.mp3\n",
       {{folder + QString::fromUtf8("/My Music/a b\xC3\xA9.mp3"), "Enc", 3},
        {folder + "/100%.mp3", "", 0}}},
      // A file URL holding a zero character, and an entry after it.
      {"zero.m3u",
       "#EXTM3U\n#EXTINF:4,Z\nfile:///m/a%00b.mp3\n#EXTINF:5,After\n/m/c.mp3\n",
       {{QString::fromUtf8(bytesOf("/m/a\0b.mp3")), "Z", 4}, {"/m/c.mp3", "After", 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + "/" + c.name;
    ASSERT_TRUE(writeFile(path, c.bytes));
    QString unread;
    EXPECT_EQ(path.endsWith(".pls") ? readPls(QFileInfo(path), &unread)
                                    : readM3u(QFileInfo(path), &unread),
              c.entries);
    EXPECT_EQ(unread, "");
    QString refusal;
    PlaylistEntries entries;
    ASSERT_TRUE(appendToPlaylistFile(
        QFileInfo(path), {track(kDropped.path, kDropped.title, "61.5")}, &entries, &refusal))
        << refusal.toStdString();
    const PlaylistEntries expected = c.entries + PlaylistEntries{kDropped};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(readBack(path), expected);
    // Written as UTF-8, every byte of it, and no zero byte on a line.
    const QByteArray written = contents(path);
    EXPECT_FALSE(written.contains('\0'));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(written);
    EXPECT_FALSE(utf8.hasError());
    // No text read in the wrong encoding is written back.
    EXPECT_FALSE(text.contains(QString::fromUtf8("\xC3\x83"))) << written.toStdString();
  }
}

// Files the readers pass over a part of: the append refuses, says what was
// not read, and the file stays as it was.
TEST(PlaylistAppend, FilesNotReadInFullAreLeftAsTheyWere) {
  QByteArray oddUtf16 = "\xFF\xFE";
  for (const char c : QByteArray("/m/a.mp3\n")) oddUtf16 += QByteArray(1, c) + '\0';
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"directive.m3u", "#EXTM3U\n#EXTGRP:House\n#EXTINF:1,A\n/m/a.mp3\n"},
      {"attributes.m3u", "#EXTM3U\n#EXTINF:-1 tvg-id=\"x\",Radio\nhttp://host/radio\n"},
      {"title-alone.m3u", "#EXTM3U\n#EXTINF:1,A\n#EXTINF:2,B\n/m/b.mp3\n"},
      {"zero-byte.m3u", bytesOf("/m/a.mp3\n/m/b\0.mp3\n/m/c.mp3\n")},
      {"odd-utf16.m3u", oddUtf16 + "/"},
      {"zero-utf16.m3u", oddUtf16 + QByteArray(2, '\0') + "/\0m\0\n\0"},
      // UTF-32 holding a code point past the last (0x0A0A3A73).
      {"past-last.m3u", bytesOf("\xFF\xFE\0\0s:\n\n")},
      // A document type ends the outline: the list is not found where the
      // tracks could be added.
      {"doctype.xspf",
       "<!DOCTYPE playlist><playlist><trackList><track><location>/m/a.mp3</location></track>"
       "</trackList></playlist>"},
      {"long-line.m3u", "/m/a.mp3\n/" + QByteArray(100000, 'x') + "\n/m/b.mp3\n"},
      {"miscounted.pls", "[playlist]\nNumberOfEntries=3\nFile1=/m/a.mp3\nFile2=/m/b.mp3\n"},
      {"before-section.pls", "Comment=x\n[playlist]\nNumberOfEntries=1\nFile1=/m/a.mp3\n"},
      {"two-titles.pls", "[playlist]\nNumberOfEntries=1\nFile1=/m/a.mp3\nTitle1=A\nTitle1=B\n"},
      {"title-of-none.pls",
       "[playlist]\nNumberOfEntries=2\nFile1=/m/a.mp3\nFile3=/m/c.mp3\nTitle2=B\n"},
      {"huge-length.pls", "[playlist]\nNumberOfEntries=1\nFile1=/m/a.mp3\nLength1=99999999999\n"},
      {"zero-byte.pls",
       bytesOf("[playlist]\nNumberOfEntries=2\nFile1=/m/a.mp3\n\0File2=/m/b.mp3\n")},
      {"cut.xspf", "<playlist><trackList><track><location>/m/a.mp3</location></track><track><loc"},
      {"zero-byte.xspf",
       bytesOf("<playlist><trackList><track><location>/m/a.mp3</location></track>\0"
               "<track><location>/m/b.mp3</location></track></trackList></playlist>")},
  };
  const QString folder = homeDir() + "/partial";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + "/" + c.name;
    ASSERT_TRUE(writeFile(path, c.bytes));
    QString refusal;
    EXPECT_FALSE(appendToPlaylistFile(QFileInfo(path), {track("/m/new.mp3", "New", "1")}, nullptr,
                                      &refusal));
    EXPECT_NE(refusal, "");
    EXPECT_EQ(contents(path), c.bytes);
  }
}

// Paths written back as file URLs: a zero character is escaped like any
// other control character.
TEST(PlaylistAppend, ZeroCharactersAreEscaped) {
  const QString zero = QString::fromUtf8(bytesOf("/m/a\0b\n.mp3"));
  EXPECT_EQ(m3uBytes({{zero, "T", 1}, {"/m/c.mp3", "C", 2}}),
            "#EXTM3U\n#EXTINF:1,T\nfile:///m/a%00b%0A.mp3\n#EXTINF:2,C\n/m/c.mp3\n");
  EXPECT_EQ(plsBytes({{zero, "T", 1}}),
            "[Playlist]\nNumberOfEntries=1\nFile1=file:///m/a%00b%0A.mp3\nTitle1=T\nLength1=1\n"
            "Version=2\n");
}

// An empty file has nothing to lose: it takes the track, in each format.
TEST(PlaylistAppend, EmptyFilesTakeTheTrack) {
  for (const char* suffix : {"m3u", "pls", "xspf"}) {
    SCOPED_TRACE(suffix);
    const QString path = homeDir() + "/empty/list." + suffix;
    ASSERT_TRUE(writeFile(path, ""));
    QString refusal;
    ASSERT_TRUE(appendToPlaylistFile(QFileInfo(path), {track(kDropped.path, kDropped.title, "61")},
                                     nullptr, &refusal))
        << refusal.toStdString();
    EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(path))), QStringList{kDropped.path});
  }
}

// XSPF files from other programs: the append adds the track to the list
// and keeps every other byte (elements, attributes and namespaces the
// reader does not know, comments, relative locations, the encoding).
TEST(PlaylistAppend, XspfFilesAreCopiedThroughWithTheTrackAdded) {
  const QByteArray foreign =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- written by another player -->\n"
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xmlns:p=\"http://example.org/p\">\n"
      "\t<title>Set &amp; more</title>\n"
      "\t<attribution><location>http://example.org/a</location></attribution>\n"
      "\t<link rel=\"http://example.org/rel\">http://example.org/l</link>\n"
      "\t<meta rel=\"http://example.org/m\">1</meta>\n"
      "\t<trackList>\n"
      "\t\t<track p:id=\"7\">\n"
      "\t\t\t<location>sub/a%20b.mp3</location>\n"
      "\t\t\t<location>http://example.org/mirror.mp3</location>\n"
      "\t\t\t<title><![CDATA[A <b>]]></title>\n"
      "\t\t\t<meta rel=\"http://example.org/bpm\">128</meta>\n"
      "\t\t\t<link rel=\"http://example.org/x\">http://example.org/y</link>\n"
      "\t\t\t<extension application=\"http://example.org/p\"><p:id>7</p:id></extension>\n"
      "\t\t</track>\n"
      "\t</trackList>\n"
      "\t<extension application=\"http://example.org/p\"><p:item tid=\"7\"/></extension>\n"
      "</playlist>\n";
  QByteArray deep = "<playlist><extension application=\"x\">";
  for (int i = 0; i < 100; ++i) deep += "<n>";
  deep += "leaf";
  for (int i = 0; i < 100; ++i) deep += "</n>";
  deep +=
      "</extension><trackList><track><location>/m/a.mp3</location></track></trackList></playlist>";
  const struct {
    const char* name;
    QByteArray bytes;
    int before;  // entries before the append
  } cases[] = {
      {"foreign.xspf", foreign, 1},
      {"empty-list.xspf",
       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <trackList/>\n"
       "  <p:x xmlns:p=\"u\" a=\"1\"/>\n</playlist>\n",
       0},
      {"blank-list.xspf", "<playlist>\n  <trackList>\n  </trackList>\n</playlist>\n", 0},
      {"no-list.xspf", "<playlist><title>T</title><!-- c --></playlist>", 0},
      // Content nested deeper than the reader keeps.
      {"deep.xspf", deep, 1},
      {"utf16.xspf",
       QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom)
           .encode(QString::fromUtf8(foreign).replace("UTF-8", "UTF-16")),
       1},
  };
  const QString folder = homeDir() + "/xspf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + "/" + c.name;
    ASSERT_TRUE(writeFile(path, c.bytes));
    const PlaylistEntries before = readPlaylistEntries(QFileInfo(path));
    ASSERT_EQ(before.size(), c.before);
    QString refusal;
    PlaylistEntries entries;
    ASSERT_TRUE(appendToPlaylistFile(QFileInfo(path), {track(kDropped.path, kDropped.title, "61")},
                                     &entries, &refusal))
        << refusal.toStdString();
    EXPECT_EQ(entries, before + PlaylistEntries{kDropped});
    EXPECT_EQ(readPlaylistEntries(QFileInfo(path)), entries);
    // The old text is all there, in order, the track's element among it
    // (an empty-element list opened for it).
    const auto text = [](const QByteArray& bytes) {
      QStringDecoder decode(
          QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8));
      return QString(decode.decode(bytes));
    };
    const QString kept = text(c.bytes).replace("<trackList/>", "<trackList></trackList>");
    const QString after = text(contents(path));
    qsizetype head = 0;
    while (head < kept.size() && after[head] == kept[head]) ++head;
    qsizetype tail = 0;
    while (tail < kept.size() - head &&
           after[after.size() - 1 - tail] == kept[kept.size() - 1 - tail])
      ++tail;
    EXPECT_EQ(head + tail, kept.size()) << after.toStdString();
    EXPECT_TRUE(after.mid(head, after.size() - head - tail)
                    .contains("<location>file:///m/dropped.mp3</location>"))
        << after.toStdString();
    EXPECT_EQ(QStringConverter::encodingForData(contents(path)),
              QStringConverter::encodingForData(c.bytes));
  }
}

// A UTF-16 playlist reads, and an append writes it back in UTF-16 with its
// byte-order mark.
TEST(PlaylistAppend, Utf16FilesReadAndKeepTheirEncoding) {
  const struct {
    const char* name;
    QStringConverter::Encoding encoding;
    const char* text;
    PlaylistEntries entries;
  } cases[] = {
      {"le.m3u",
       QStringConverter::Utf16LE,
       "#EXTM3U\r\n#EXTINF:5,Caf\xC3\xA9\r\n/m/a.mp3\r\n",
       {{"/m/a.mp3", QString::fromUtf8("Caf\xC3\xA9"), 5}}},
      {"be.pls",
       QStringConverter::Utf16BE,
       "[playlist]\nNumberOfEntries=1\nFile1=/m/\xE2\x82\xAC.mp3\nTitle1=Euro\nLength1=-1\n",
       {{QString::fromUtf8("/m/\xE2\x82\xAC.mp3"), "Euro", -1}}},
  };
  const QString folder = homeDir() + "/utf16";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + "/" + c.name;
    ASSERT_TRUE(writeFile(path, QStringEncoder(c.encoding, QStringConverter::Flag::WriteBom)
                                    .encode(QString::fromUtf8(c.text))));
    QString unread;
    EXPECT_EQ(readBack(path), c.entries);
    EXPECT_EQ(path.endsWith(".pls") ? (readPls(QFileInfo(path), &unread), unread)
                                    : (readM3u(QFileInfo(path), &unread), unread),
              "");
    QString refusal;
    ASSERT_TRUE(appendToPlaylistFile(QFileInfo(path), {track(kDropped.path, kDropped.title, "61")},
                                     nullptr, &refusal))
        << refusal.toStdString();
    EXPECT_EQ(readBack(path), c.entries + PlaylistEntries{kDropped});
    const QByteArray written = contents(path);
    EXPECT_EQ(QStringConverter::encodingForData(written), c.encoding);
    QStringDecoder decode(c.encoding);
    decode.decode(written);
    EXPECT_FALSE(decode.hasError());
  }
}

// A track's new path replaces its old one in every entry that names it,
// and nothing else of the file changes: each file's expected bytes are its
// old ones with the location text of those entries replaced, written as
// the old one was (relative, percent-encoded, a file URL, in the file's
// encoding). An XSPF location becomes a file URL unless it was relative
// and a relative one reads back as the new path. A file that does not
// name the path is not touched; one that cannot be changed so is left as
// it was, with a reason.
TEST(PlaylistEntriesFollowATrack, EachFormatKeepsTheRest) {
  const QString dir = homeDir() + "/follow";
  const QString from = dir + "/old name.mp3";
  const QString to = dir + QString::fromUtf8("/moved/n\xC3\xA9w #1.mp3");
  const QByteArray fromUrl = "file://" + QUrl::toPercentEncoding(from, "/");
  const QByteArray url = "file://" + QUrl::toPercentEncoding(to, "/");
  const QByteArray plainFrom = from.toUtf8();
  const QByteArray plainTo = to.toUtf8();
  const QByteArray relativeTo = QString::fromUtf8("moved/n\xC3\xA9w #1.mp3").toUtf8();
  const QByteArray xspfHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- by another program -->\n"
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xml:base=\"file://" +
      dir.toUtf8() + "/\">\n  <title>Caf\xC3\xA9 \xF0\x9F\x8E\xA7</title>\n  <trackList>\n";
  const QByteArray xspfTail = "  </trackList>\n</playlist>\n";
  const QByteArray otherTrack =
      "    <track><location>other.mp3</location><title>\xF0\x9F\x8E\xA7 Other</title>"
      "<extension application=\"x\"><y/></extension></track>\n";
  const auto utf16 = [](const QByteArray& utf8) {
    return QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                          .encode(QString::fromUtf8(utf8)));
  };
  const struct {
    const char* what;
    const char* name;
    // The file with "{}" where the entries that name the track stand, and
    // what stands there before and after.
    QByteArray file;
    QByteArray before;
    QByteArray after;
    int changed;
    bool wide = false;  // the file in UTF-16 with its byte-order mark
  } cases[] = {
      {"M3U, an absolute entry", "plain.m3u",
       "#EXTM3U\n#EXTINF:61,Old\n{}\n#EXTINF:5,Other\n/m/other.mp3\n", plainFrom, plainTo, 1},
      {"M3U, a relative entry stays relative", "relative.m3u",
       "#EXTM3U\n#EXTINF:61,Old\n{}\n#EXTINF:5,Other\nother.mp3\n", "old name.mp3", relativeTo, 1},
      {"M3U8 with a byte-order mark and CR LF line ends", "crlf.m3u8",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:61,Old\r\n{}\r\n#EXTINF:5,Other\r\nother.mp3\r\n",
       "old name.mp3", relativeTo, 1},
      {"M3U with blank lines", "blank.m3u", "#EXTM3U\n\n{}\n\n\n/m/other.mp3\n\n", plainFrom,
       plainTo, 1},
      {"a bare M3U without a last line end", "bare.m3u", "other.mp3\n{}", "old name.mp3",
       relativeTo, 1},
      {"M3U in Windows-1252", "cp1252.m3u", "#EXTM3U\n#EXTINF:61,Caf\xE9\n{}\n/m/\xE9t\xE9.mp3\n",
       plainFrom, (dir + "/moved/n").toUtf8() + "\xE9w #1.mp3", 1},
      {"M3U, a percent-encoded relative entry", "percent.m3u", "{}\nother%20one.mp3\n",
       "old%20name.mp3", "moved/n%C3%A9w%20%231.mp3", 1},
      {"M3U, a file URL", "url.m3u", "#EXTM3U\n#EXTINF:61,Old\n{}\n", fromUrl, url, 1},
      {"M3U with a comment line", "comment.m3u",
       "#EXTM3U\n# Friday set, made by hand\n#EXTINF:61,Old\n{}\n/m/other.mp3\n", plainFrom,
       plainTo, 1},
      {"M3U with a directive the reader does not know", "directive.m3u",
       "#EXTM3U\n#EXTVLCOPT:x\n{}\n", plainFrom, plainTo, 1},
      {"M3U in UTF-16", "wide.m3u", "#EXTM3U\r\n#EXTINF:61,Caf\xC3\xA9\r\n{}\r\n", "old name.mp3",
       relativeTo, 1, true},
      {"PLS, twice", "twice.pls",
       "[playlist]\nFile1={}\nTitle1=Old\nLength1=61\nFile2={}\nNumberOfEntries=2\nVersion=2\n",
       plainFrom, plainTo, 2},
      {"PLS with gaps and lower-case keys", "gaps.pls",
       "[playlist]\nnumberofentries=3\nfile1=/m/a.mp3\nfile4 = {}  \ntitle4=Old\nlength4=61\n"
       "file9=http://radio/x\nversion=2\n",
       "old name.mp3", relativeTo, 1},
      {"XSPF with a byte-order mark", "mark.xspf",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
       "xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n    <track><location>{}</location>"
       "</track>\n  </trackList>\n</playlist>\n",
       fromUrl, url, 1},
      {"XSPF, a relative location stays relative", "relative.xspf",
       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
       "<track><location>{}</location></track>\n</trackList></playlist>\n",
       "old%20name.mp3", "moved/n%C3%A9w%20%231.mp3", 1},
      // A CDATA section is judged by the location it holds, and keeps it.
      {"XSPF, a file URL in a CDATA section", "cdata.xspf",
       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
       "<track><location><![CDATA[{}]]></location></track>\n</trackList></playlist>\n",
       fromUrl, url, 1},
      {"XSPF, a relative location in a CDATA section", "cdata-relative.xspf",
       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
       "<track><location>\n  <![CDATA[{}]]>\n</location></track>\n</trackList></playlist>\n",
       "old%20name.mp3", "moved/n%C3%A9w%20%231.mp3", 1},
      // Under bases of its own, the new path is a file URL.
      {"XSPF: only the chosen locations' text changes", "chosen.xspf",
       xspfHead + otherTrack +
           "    <track xml:base=\"sub/\"><location>{}</location>"
           "<location>second.mp3</location><meta rel=\"r\">m</meta></track>\n" +
           "    <track><location>file://" + QUrl::toPercentEncoding(from, "/") +
           "</location></track>\n" + xspfTail,
       "../old%20name.mp3", url, 2},
      {"a file that does not name it", "none.xspf", xspfHead + otherTrack + xspfTail, {}, {}, 0},
      {"an XSPF file cut short",
       "short.xspf",
       "<playlist><trackList><track><location>{}</location></track>",
       plainFrom,
       {},
       -1},
      {"a path the 8-bit file cannot hold",
       "cannot.m3u",
       "#EXTINF:61,Caf\xE9\n{}\n",
       plainFrom,
       {},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir + "/" + c.name;
    // The second XSPF location of the chosen case was a URL of the path.
    QByteArray before = QByteArray(c.file).replace("{}", c.before);
    QByteArray after = QByteArray(c.file).replace("{}", c.after);
    if (QByteArray(c.name) == "chosen.xspf") after.replace(fromUrl, url);
    if (c.wide) {
      before = utf16(before);
      after = utf16(after);
    }
    ASSERT_TRUE(writeFile(path, before));
    const QString target =
        QByteArray(c.name) == "cannot.m3u" ? dir + QString::fromUtf8("/\xE2\x86\x92.mp3") : to;
    QString refusal;
    EXPECT_EQ(replacePlaylistEntries(QFileInfo(path), from, target, &refusal), c.changed);
    EXPECT_EQ(refusal.isEmpty(), c.changed >= 0) << refusal.toStdString();
    EXPECT_EQ(contents(path), c.changed > 0 ? after : before);
    if (c.changed > 0) {
      EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(path))).count(to), c.changed);
    }
  }
}

// A rewrite puts a new file in place: another name of the old file (a hard
// link) keeps the old content, and the log says so.
TEST(PlaylistEntriesFollowATrack, AHardLinkBrokenIsLogged) {
  const QString dir = homeDir() + "/linked";
  const QString path = dir + "/set.m3u";
  const QString link = dir + "/same set.m3u";
  ASSERT_TRUE(writeFile(path, "/m/a.mp3\n"));
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
  const int changed = replacePlaylistEntries(QFileInfo(path), "/m/a.mp3", "/n/a.mp3");
  qInstallMessageHandler(previous);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(contents(path), "/n/a.mp3\n");
  EXPECT_EQ(contents(link), "/m/a.mp3\n");
  EXPECT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged.value(0).contains("hard links")) << logged.join("\n").toStdString();
}
