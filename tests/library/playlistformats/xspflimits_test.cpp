// An XSPF file whose entities grow its text past twice its size: the parse
// stops there, reports itself incomplete, and holds no more than the
// file's own size in records. (Deep nesting reads: no tree is built from
// it.)
#include <gtest/gtest.h>

#include "library/playlistformats/xspfformat.h"
#include "tests/support/heapinuse.h"

using namespace dj::dbase;

TEST(XspfLimits, EntitiesGrowingTheTextStopTheParseIncomplete) {
  const QByteArray open =
      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList><track>"
      "<location>/m/a.mp3</location><title>";
  const QByteArray close = "</title></track></trackList></playlist>\n";
  QByteArray refs;
  for (int i = 0; i < 2000; ++i) refs += "&e;";
  const QByteArray entityHead =
      "<!DOCTYPE playlist [<!ENTITY e \"" + QByteArray(4000, 't') + "\">]>";
  const struct {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"entity in a title", entityHead + open + refs + close},
      {"entity in an attribute",
       entityHead + "<playlist version=\"1\" title=\"" + refs + "\"><trackList/></playlist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = dj::test::heapInUse();
    const XSPFContent content = parseXspf(c.text, "/lists");
    EXPECT_LT(dj::test::heapInUse() - before, 4 * c.text.size() + (1 << 20));
    EXPECT_FALSE(content.complete);
    for (const XSPFTrackTexts& track : content.tracks) EXPECT_LT(track.title.size(), c.text.size());
  }
}

// A track list of millions of elements that name nothing (a 60 MB file of
// "<track/>" took gigabytes in records): the parse stops after a few
// thousand of them, incomplete and saying why. A few thousand read whole.
TEST(XspfLimits, EmptyTracksStopTheParseIncomplete) {
  const QByteArray open = "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>";
  const QByteArray close = "</trackList></playlist>\n";
  const QByteArray named = "<track><location>/m/a.mp3</location></track>";
  const struct {
    QByteArray element;
    int megabytes;
  } cases[] = {{"<track/>", 60}, {"<track><location/></track>", 8}, {"<x/>", 8}};
  for (const auto& [element, megabytes] : cases) {
    SCOPED_TRACE(element.constData());
    const QByteArray bytes =
        open + named + element.repeated((megabytes << 20) / element.size()) + named + close;
    const int64_t before = dj::test::heapInUse();
    const XSPFContent content = parseXspf(bytes, "/lists");
    EXPECT_LT(dj::test::heapInUse() - before, 100 << 20);
    EXPECT_FALSE(content.complete);
    EXPECT_TRUE(content.why.contains("name nothing")) << content.why.toStdString();
    ASSERT_FALSE(content.entries.isEmpty());
    EXPECT_EQ(content.entries.first().path, "/m/a.mp3");
    EXPECT_LE(content.entries.size(), 10001);

    const XSPFContent few = parseXspf(open + element.repeated(5000) + named + close, "/lists");
    EXPECT_TRUE(few.complete);
    EXPECT_EQ(few.entries.size(), 5001);
  }
}
