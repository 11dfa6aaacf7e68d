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
