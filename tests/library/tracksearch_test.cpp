// The library side of the browser search.
#include "library/tracksearch.h"

#include <gtest/gtest.h>
#include <QSemaphore>
#include <QThreadPool>
#include <cstdlib>
#include <latch>

#include "library/workpool.h"
#include "tests/library/librarytestutil.h"

using namespace dj::dbase;
using dj::test::makeTrack;

namespace {

struct Fixture {
  const char* name;
  std::initializer_list<std::pair<TrackColumn, QString>> texts;
};

TrackList fixtures(std::initializer_list<Fixture> list) {
  TrackList tracks;
  for (const Fixture& f : list) {
    TrackPtr track = makeTrack(QString("/music/folder ") + f.name + "/" + f.name + ".mp3", f.name);
    for (const auto& [column, text] : f.texts) track->setText(column, text);
    tracks << track;
  }
  return tracks;
}

QStringList titles(const TrackList& tracks) {
  QStringList names;
  for (const TrackPtr& track : tracks) names << track->title();
  return names;
}

}  // namespace

TEST(TrackSearch, FieldsAndTheirTests) {
  const TrackList tracks = fixtures({
      {"y1999", {{ColumnYear, "1999"}, {ColumnBpm, "128.0"}, {ColumnKey, "12"}}},
      {"y1987", {{ColumnYear, "1987"}, {ColumnBpm, "128.99"}, {ColumnKey, "23"}}},
      {"y2019", {{ColumnYear, "2019"}, {ColumnBpm, "127.99"}, {ColumnKey, "3"}}},
      {"noBpm", {{ColumnYear, ""}, {ColumnBpm, ""}, {ColumnKey, "24"}}},
      {"badBpm", {{ColumnBpm, "fast"}, {ColumnKey, "-1"}, {ColumnTracknumber, "03"}}},
      {"Track (Remix) a.c", {{ColumnArtist, "The Abc Band"}, {ColumnTracknumber, "3"}}},
      {"Kelvin \u212A", {{ColumnArtist, "The Abc Band"}, {ColumnAlbum, "Ünïcødé"}}},
      {"zero", {{ColumnBpm, "0"}, {ColumnKey, "0"}, {ColumnComment, "first mix"}}},
      {"\u0161um \u00dcber \u00b5s", {}},  // the low byte of "š" is "a"; "µ" folds to "μ"
  });
  const QString huge(10000, u'x');
  const struct {
    QString text;
    int fields;
    QStringList expected;
  } cases[] = {
      {"19", SearchYear, {"y1999", "y1987"}},
      {"128.7", SearchBpm, {"y1999", "y1987"}},
      {"0", SearchBpm, {"zero"}},  // an empty or unreadable BPM is no 0
      {"fast", SearchBpm, {}},
      {"min", SearchKey, {"y1999", "y1987"}},
      {"c  maj", SearchKey, {"y2019"}},
      {"A", SearchKey, {"y1999", "y2019", "zero"}},  // "a  min", "C  Maj", "A  Maj"
      {"", SearchTitle | SearchArtist, {}},
      {"abc", SearchArtist, {"Track (Remix) a.c", "Kelvin \u212A"}},
      {"ABC", SearchTitle, {}},
      {"a.c", SearchTitle, {"Track (Remix) a.c"}},  // literally, no pattern
      {"(remix)", SearchTitle, {"Track (Remix) a.c"}},
      {"kelvin k", SearchTitle, {"Kelvin \u212A"}},
      {"üNÏ", SearchAlbum, {"Kelvin \u212A"}},
      {huge, 0x7ff, {}},
      {"3", SearchTrackNumber, {"badBpm", "Track (Remix) a.c"}},
      {"3x", SearchTrackNumber, {}},
      {"folder", SearchFileName, {}},  // only the last path component
      {"Y1987.MP3", SearchFileName, {"y1987"}},
      {"kelvin k.MP3", SearchFileName, {"Kelvin \u212A"}},
      {"\u212A.mp3", SearchFileName, {"Kelvin \u212A"}},
      {"aum", SearchFileName, {}},
      {"um ", SearchFileName, {"\u0161um \u00dcber \u00b5s"}},
      {"m ber", SearchFileName, {}},
      {"\u0160UM \u00fcBER \u039cS", SearchFileName, {"\u0161um \u00dcber \u00b5s"}},
      {"\u00b5", SearchFileName, {"\u0161um \u00dcber \u00b5s"}},
      {"MIX", SearchComment | SearchTitle, {"Track (Remix) a.c", "zero"}},
      {"mix", 0, {}},
  };
  // The same over the index the first search made.
  std::shared_ptr<const TrackSearchIndex> index;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(20).toStdString() + " / " + std::to_string(c.fields));
    EXPECT_EQ(titles(searchTracks(tracks, c.text, c.fields)), c.expected);
    EXPECT_EQ(titles(searchTracks(tracks, c.text, c.fields, index)), c.expected);
  }
  EXPECT_TRUE(index);
}

// An index serves the later searches of its list until a record's text
// changes: then the next search reads the records again.
TEST(TrackSearch, AnIndexIsMadeAgainAfterAChange) {
  TrackList tracks = fixtures({{"Alpha", {}}, {"beta", {}}, {"gamma", {}}});
  std::shared_ptr<const TrackSearchIndex> index;
  EXPECT_EQ(titles(searchTracks(tracks, "ALPHA.", SearchFileName, index)), QStringList{"Alpha"});
  ASSERT_TRUE(index);
  const TrackSearchIndex* first = index.get();
  EXPECT_EQ(titles(searchTracks(tracks, "gam", SearchTitle, index)), QStringList{"gamma"});
  EXPECT_EQ(index.get(), first);
  tracks[1]->setText(ColumnAbsolutePath, "/music/other/Delta.mp3");
  EXPECT_EQ(titles(searchTracks(tracks, "delta", SearchFileName, index)), QStringList{"beta"});
  EXPECT_TRUE(searchTracks(tracks, "beta.mp3", SearchFileName, index).isEmpty());
  EXPECT_NE(index.get(), first);
  tracks[2]->setText(ColumnArtist, "Omega");
  EXPECT_EQ(titles(searchTracks(tracks, "omega", SearchArtist, index)), QStringList{"gamma"});
  EXPECT_EQ(titles(searchTracks(tracks, "A.MP3", SearchFileName, index)),
            (QStringList{"Alpha", "beta", "gamma"}));
  // An index made by a search of titles learns the file names when asked.
  std::shared_ptr<const TrackSearchIndex> titlesFirst;
  EXPECT_EQ(titles(searchTracks(tracks, "alp", SearchTitle, titlesFirst)), QStringList{"Alpha"});
  EXPECT_EQ(titles(searchTracks(tracks, "delta.", SearchFileName, titlesFirst)),
            QStringList{"beta"});
}

TEST(TrackSearch, ATrackMatchingSeveralFieldsIsListedOnceInListOrder) {
  TrackList tracks = fixtures({{"b", {{ColumnArtist, "b"}, {ColumnAlbum, "b"}}},
                               {"a", {{ColumnArtist, "b"}}},
                               {"c", {{ColumnArtist, ""}, {ColumnAlbum, ""}}}});
  tracks.insert(1, TrackPtr());
  tracks << tracks[0];
  EXPECT_EQ(titles(searchTracks(tracks, "b", SearchTitle | SearchArtist | SearchAlbum)),
            (QStringList{"b", "a", "b"}));
}

// A list long enough to be searched in parts: the finds come back in list
// order, each once, across the parts' borders.
TEST(TrackSearch, ALongListKeepsItsOrderAcrossParts) {
  TrackList tracks;
  QStringList expected;
  for (int i = 0; i < 60000; ++i) {
    const bool byTitle = i % 7 == 0;
    const bool byFile = i % 11 == 0;
    TrackPtr track = makeTrack(QString("/m/%1%2.mp3").arg(byFile ? "Needle " : "").arg(i),
                               QString("%1 %2").arg(byTitle ? "NEEDLE" : "song").arg(i));
    tracks << track;
    if (i % 9973 == 0) tracks << TrackPtr();
    if (byTitle || byFile) expected << track->title();
  }
  // A record met again is listed again; an empty entry (tracks[1]) never is.
  tracks << tracks.front() << tracks[1];
  expected << tracks.front()->title();
  EXPECT_EQ(titles(searchTracks(tracks, "needle", SearchTitle | SearchFileName)), expected);
  // Making the index, then reading it, in the same parts.
  std::shared_ptr<const TrackSearchIndex> index;
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(titles(searchTracks(tracks, "needle", SearchTitle | SearchFileName, index)),
              expected);
}

// Searches and index builds run as jobs on the library's pool and split
// long lists over that same pool. With every thread of the pool inside one of them at
// once (a search typed while the list's index is made ahead, on a machine
// of two cores), each still finishes.
TEST(TrackSearch, LongListsSplitOnAPoolWhoseThreadsAreAllInsideSearches) {
  TrackList tracks;
  for (int i = 0; i < 30000; ++i)
    tracks << makeTrack(QString("/m/%1.mp3").arg(i), QString("song %1").arg(i));
  QThreadPool* pool = libraryWorkPool();
  const int threads = pool->maxThreadCount();
  std::latch together(threads);
  QSemaphore finished;
  std::atomic<int> found{0};
  for (int i = 0; i < threads; ++i) {
    pool->start([&, i] {
      together.arrive_and_wait();
      if (i % 2) {
        makeSearchIndex(tracks);
      } else {
        std::shared_ptr<const TrackSearchIndex> index;
        found += int(searchTracks(tracks, "song 2999", SearchTitle, index).size());
      }
      finished.release();
    });
  }
  ASSERT_TRUE(finished.tryAcquire(threads, 60000));
  EXPECT_EQ(found.load(), ((threads + 1) / 2) * 11);  // 2999 and 29990..29999
}

// A process whose first use of the pool came before the library opened its
// file (a search as the first thing it did), and whose pool thread then
// wrote to the file: the thread's connection is let go as the pool ends at
// the process's exit, while Qt's connections still exist. The process ends
// cleanly, not by a crash after its work was done.
TEST(LibraryWorkPool, AThreadThatWroteToTheLibraryEndsCleanlyAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        libraryWorkPool()->start([] {});
        YPlaylistDatabase* db = YPlaylistDatabase::instance();
        if (!db->changeDatabase(dj::test::libraryPath("exit.db", true))) std::_Exit(3);
        // Written by a thread of the pool, through a connection of its own.
        db->trackPathChanged("/music/old.mp3", "/music/new.mp3");
        db->unloadDatabase(nullptr, nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
