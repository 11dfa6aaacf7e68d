// The XSPF reader's track list cut into pieces parsed on threads of their
// own: whatever the cuts, the content is the one parsed in one go.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "library/playlistformats/xspfformat.h"

using namespace dj::dbase;

namespace {

// Relative locations such as rel/2.mp3 resolve against this folder. Both parses of a comparison
// are given the same one, or their paths would differ for a reason that has nothing to do with the
// cuts.
const QString kFolder = QStringLiteral("/lists");

// The parse in one go.
XSPFContent whole(const QByteArray& bytes) {
  // An empty list, not a null pointer: empty means no cuts at all, while null, as the large file
  // test passes, leaves the choice of cuts to the reader.
  const QList<qint64> none;
  // Starts at a value the check below refuses, so a parse that never sets the count fails too.
  int pieces = -1;
  XSPFContent content = parseXspfInPieces(bytes, kFolder, &none, &pieces);
  // A count of 0 stands for the parse in one go. EXPECT and not ASSERT, because ASSERT needs a
  // function that returns void.
  EXPECT_EQ(pieces, 0);
  return content;
}

// Checks got against the reference field by field, so a failure names the entry and the field. An
// ASSERT in here leaves only this function; the calling test runs on.
void expectSame(const XSPFContent& got, const XSPFContent& want) {
  EXPECT_EQ(got.complete, want.complete);
  EXPECT_EQ(got.head.toString(), want.head.toString());
  // The loop below indexes got by want's positions, so a shorter list has to stop here or it would
  // be read past its end.
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (qsizetype i = 0; i < want.entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.entries[i].path, want.entries[i].path);
    EXPECT_EQ(got.entries[i].title, want.entries[i].title);
    EXPECT_EQ(got.entries[i].seconds, want.entries[i].seconds);
  }
  // Compared as one value: a failure tells only that some record differs, not which.
  EXPECT_TRUE(got.tracks == want.tracks);
}

// Offsets of every "<" in the bytes.
QList<qint64> openings(const QByteArray& bytes) {
  // Takes the bytes as they are, so a "<" in a comment, a CDATA section, a quoted attribute or an
  // end tag counts as well; those give the cuts where no element begins. "<a><b/>" gives 0 and 3,
  // in rising order.
  QList<qint64> out;
  for (qsizetype at = bytes.indexOf('<'); at >= 0; at = bytes.indexOf('<', at + 1)) out << at;
  return out;
}

// A track element with that location (and a title).
QByteArray track(const QByteArray& location, const QByteArray& extra = {}) {
  // The location goes in unescaped, so callers write &amp; or %20 themselves. The line end after
  // the element matters: it puts a following track at the start of a line, where the test below
  // looks for its cuts.
  return "<track><location>" + location + "</location><title>T " + location + "</title>" + extra +
         "</track>\n";
}

}  // namespace

// Every document is cut before each of its "<" alone, and at every third
// one at once; cuts between the track list's elements are parsed in pieces,
// any other is found out and the whole parsed in one go. Either way the
// content is that of the parse in one go.
TEST(XspfPieces, AnyCutGivesTheWholeParse) {
  // One location of each kind: an absolute path, one relative to the folder, a file URL with an
  // escape, and a web address.
  const QByteArray tracks = track("/m/1.mp3") + track("rel/2.mp3") + track("file:///m/3%20x.mp3") +
                            track("http://host/4.mp3");
  const struct {
    const char* what;
    QByteArray bytes;
    bool inPieces;  // cut before the list's tracks, the pieces are used
  } cases[] = {
      {"default namespace, CR LF, a head before and after the list",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<playlist version=\"1\" "
       "xmlns=\"http://xspf.org/ns/0/\">\r\n<title>Set</title>\r\n<trackList>\r\n" +
           tracks +
           "<track><location>/m/5.mp3</location><creator>A</creator><album>B</album>"
           "<trackNum>7</trackNum><duration>245000</duration><annotation>n</annotation>"
           "<image>i</image><info>f</info><identifier>d</identifier><link>l</link></track>\r\n"
           "<foo/><bar>text</bar>\r\n</trackList>\r\n<date>2020</date><extension "
           "application=\"x\"><deep a=\"1\">t</deep></extension>\r\n</playlist>\r\n",
       true},
      {"entities, character references, CDATA and comments",
       "<playlist><trackList>" + track("/m/a&amp;b.mp3") +
           "<!-- <track><location>/m/commented.mp3</location></track> -->\n" +
           track("/m/caf&#233;.mp3", "<creator><![CDATA[<track>]]></creator>") +
           "<?pi <track> ?>\n" + track("/m/&lt;x&gt;.mp3") +
           "<track><title>a<!--c-->b</title><location><![CDATA[/m/cdata.mp3]]></location></track>"
           "</trackList></playlist>",
       true},
      {"prefixed and default namespaces declared on the root and the list",
       "<playlist xmlns=\"http://xspf.org/ns/0/\" xmlns:e=\"urn:e\"><trackList xmlns:f=\"urn:f\">" +
           track("/m/1.mp3", "<e:meta f:a=\"1\">x</e:meta>") +
           track("/m/2.mp3", "<extension application=\"a\" xmlns:g=\"urn:g\"><g:x/></extension>") +
           "<e:track><location>/m/prefixed.mp3</location></e:track></trackList></playlist>",
       true},
      {"xml:base on the root, the list and a track: each piece resolves against them",
       "<playlist xml:base=\"file:///music/\"><trackList xml:base=\"Sets/\">\n" +
           track("a%20b.mp3") + "<track xml:base=\"/other/\"><location>x.mp3</location></track>\n" +
           track("../up.mp3") + "</trackList></playlist>",
       true},
      {"the whole document under a prefix: no list is read",
       "<x:playlist xmlns:x=\"http://xspf.org/ns/0/\"><x:trackList>"
       "<x:track><x:location>/m/1.mp3</x:location></x:track>"
       "<x:track><x:location>/m/2.mp3</x:location></x:track></x:trackList></x:playlist>",
       false},
      {"extension elements holding tracks, and quoted \">\"",
       "<playlist><trackList>" +
           track("/m/outer1.mp3",
                 "<extension application=\"a>b\"><track><location>/m/inner.mp3"
                 "</location></track><track/></extension>") +
           "<track a='x>y' b=\"/>\"><location>/m/quoted.mp3</location></track>\n" +
           track("/m/outer2.mp3", "<extension><trackList><track/></trackList></extension>") +
           "</trackList></playlist>",
       true},
      {"a byte-order mark, self-closing tracks, a second list after the first",
       "\xEF\xBB\xBF<playlist><trackList><track/>" + tracks + "<track/></trackList><trackList>" +
           track("/m/second.mp3") + "</trackList></playlist>",
       true},
      {"a document type declaration with an entity",
       "<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY e \"/m/entity.mp3\">]><playlist>"
       "<trackList>" +
           track("&e;") + tracks + "</trackList></playlist>",
       false},
      {"a malformed tail: the document stops inside a track",
       "<playlist><trackList>" + tracks + "<track><location>/m/cut.mp3</location>", false},
      {"a stray end tag between two tracks",
       "<playlist><trackList>" + track("/m/1.mp3") + track("/m/2.mp3") + "</track>" +
           track("/m/3.mp3") + track("/m/4.mp3") + "</trackList></playlist>",
       false},
      {"an error in the head after the list",
       "<playlist><trackList>" + tracks + "</trackList><title>a</titel></playlist>", false},
      {"an error in a track",
       "<playlist><trackList>" + track("/m/1.mp3") + track("/m/2.mp3") +
           "<track><location>/m/3.mp3</location><title>a & b</title></track>" + track("/m/4.mp3") +
           "</trackList></playlist>",
       false},
      {"extra content after the root",
       "<playlist><trackList>" + tracks + "</trackList></playlist><playlist/>", false},
      {"bytes that are no UTF-8 (read as Windows-1252)",
       "<playlist><trackList>" + track("/m/caf\xE9.mp3") + tracks + "</trackList></playlist>",
       false},
      {"another encoding declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><playlist><trackList>" +
           track("/m/caf\xE9.mp3") + tracks + "</trackList></playlist>",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reference is whatever the uncut parse gives, so a malformed document is held to the same
    // partial content and the same complete flag.
    const XSPFContent want = whole(c.bytes);
    // Before each track starting a line (those of the list, in these
    // documents): each its own piece.
    QList<qint64> atTracks;
    // The match begins at the line end, hence the + 1: found at 40, the cut is 41, on the "<"
    // itself. A track right behind <trackList>, or one with attributes, does not match and stays
    // in the piece before it.
    for (qsizetype at = c.bytes.indexOf("\n<track>"); at >= 0;
         at = c.bytes.indexOf("\n<track>", at + 1))
      atTracks << at + 1;
    int pieces = -1;
    expectSame(parseXspfInPieces(c.bytes, kFolder, &atTracks, &pieces), want);
    // Only these cuts have an expected way of parsing. The later calls fill the count too, but
    // there only the content is checked.
    EXPECT_EQ(pieces > 1, c.inPieces) << pieces;
    const QList<qint64> all = openings(c.bytes);
    QList<qint64> everyThird;
    // Takes openings 0, 3, 6 and so on, so the first cut is at the document's first "<": offset 0,
    // or 3 behind a byte-order mark.
    for (qsizetype i = 0; i < all.size(); i += 3) everyThird << all[i];
    expectSame(parseXspfInPieces(c.bytes, kFolder, &everyThird, &pieces), want);
    for (const qint64 at : all) {
      SCOPED_TRACE(c.bytes.mid(at, 24).toStdString());
      const QList<qint64> cut{at};
      expectSame(parseXspfInPieces(c.bytes, kFolder, &cut, &pieces), want);
      // Ends the whole test, not just this document, and looks at every failure so far: one from
      // the checks above stops it after the first single cut.
      if (HasFailure()) return;
    }
  }
}

// A fault at a cut: the tracks before it, as the parse in one go reads
// them, and the document marked incomplete.
TEST(XspfPieces, AFaultAtACutGivesThePartialParse) {
  QByteArray bytes = "<playlist><trackList>";
  for (int i = 0; i < 6; ++i) bytes += track("/m/" + QByteArray::number(i) + ".mp3");
  // Taken before the bad track is appended, so it is the offset of that track's "<".
  const qsizetype fault = bytes.size();
  bytes +=
      "<track><location>/m/6.mp3</locaton></track>" + track("/m/7.mp3") + "</trackList></playlist>";
  const XSPFContent want = whole(bytes);
  // Guards the setup: had the reference read the document whole, or kept the broken track, the
  // comparisons below would prove nothing about faults.
  ASSERT_FALSE(want.complete);
  ASSERT_EQ(want.entries.size(), 6);
  int pieces = -1;
  // Each element here is 70 bytes with its line end, so fault - 40 falls inside the last good
  // track's </location>. fault + 10 is inside the broken track's <location> tag, and fault + 50 is
  // the <location> of the track after it, which must not be read.
  for (const QList<qint64>& cuts : {QList<qint64>{fault}, QList<qint64>{fault - 40, fault},
                                    QList<qint64>{fault, fault + 10, fault + 50}}) {
    expectSame(parseXspfInPieces(bytes, kFolder, &cuts, &pieces), want);
    EXPECT_EQ(pieces, 0);
  }
}

// A large file is cut where the reader picks, and read from the file.
TEST(XspfPieces, ALargeFileIsReadInPieces) {
  QByteArray bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
      "xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n";
  // Adds tracks until the text reaches 6 MiB.
  for (int i = 0; bytes.size() < (6 << 20); ++i) {
    const QByteArray n = QByteArray::number(i);
    // Every hundredth track (0, 100, 200...) also holds "<track>" in a comment and in CDATA, text
    // that looks like a place to cut but is none.
    bytes += "    " + track("file:///m/Artist%20" + n + "/" + n + ".mp3",
                            "<creator>A" + QByteArray::number(i % 7) + "</creator>" +
                                (i % 100 ? QByteArray() : "<!-- <track> --><![CDATA[<track>]]>"));
  }
  bytes += "  </trackList>\n</playlist>\n";
  const XSPFContent want = whole(bytes);
  ASSERT_TRUE(want.complete);
  int pieces = -1;
  expectSame(parseXspfInPieces(bytes, kFolder, nullptr, &pieces), want);
  // With one thread to run on, the reader is expected not to split the list.
  EXPECT_EQ(pieces > 1, QThread::idealThreadCount() > 1) << pieces;

  const QString path = QDir::homePath() + "/lists/large.xspf";
  ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/lists"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
  // QFile buffers its writes; closing puts the last of them in the file before it is read by its
  // path.
  file.close();
  // The locations are absolute: the folder makes no difference.
  expectSame(readXspf(QFileInfo(path)), want);
}
