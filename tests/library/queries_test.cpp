// Queries over the track cache: history modes, genres, artists, genre
// colours, the artist flag and the browser state kept by the library.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"

using namespace dj::dbase;
using dj::test::execOn;
using dj::test::makeTrack;

namespace {

// Fixture for queries on an opened library. Records reach the cache through insertTrack, mostly by
// way of add(); the test of loading writes rows to the file with SQL instead and lets
// loadAllTracks bring them in.
class LibraryQueries : public dj::test::OpenLibraryTest {
 protected:
  // A window of one week. Tracks dated exactly on either end show which modes count the ends as
  // inside.
  const QDateTime kFrom{QDate(2024, 3, 1), QTime(10, 0, 0)};
  const QDateTime kTo{QDate(2024, 3, 8), QTime(10, 0, 0)};

  // The cache key and the record's own path are built from the same name and must agree. The
  // returned pointer is the cached record itself, so a caller can still change it after the
  // insert.
  TrackPtr add(const QString& name, std::initializer_list<std::pair<TrackColumn, QString>> texts) {
    TrackPtr track = makeTrack("/m/" + name + ".mp3", name, "120", "100.7");
    for (const auto& [column, text] : texts) track->setText(column, text);
    db()->insertTrack(track->absolutePath(), track);
    return track;
  }
  // Sorts by default, so that a test doesn't depend on the order a query returns; pass false where
  // that order is itself under test.
  static QStringList titles(const TrackList& tracks, bool sorted = true) {
    QStringList names;
    for (const TrackPtr& track : tracks) names << track->title();
    if (sorted) names.sort();
    return names;
  }
};

TEST_F(LibraryQueries, HistoryModes) {
  const QString atFrom = Track::dateText(kFrom);
  const QString atTo = Track::dateText(kTo);
  const QString inside = Track::dateText(kFrom.addDays(2));
  const QString later = Track::dateText(kFrom.addDays(3));
  // One second past the end is enough to drop a track from mode 1, while its first-seen date still
  // puts it in mode 2.
  const QString after = Track::dateText(kTo.addSecs(1));
  add("playedAtFrom", {{ColumnLastPlayed, atFrom}, {ColumnFirstSeen, atFrom}});
  add("playedAtTo", {{ColumnLastPlayed, atTo}, {ColumnFirstSeen, atTo}});
  add("playedAfter", {{ColumnLastPlayed, after}, {ColumnFirstSeen, inside}});
  add("neverPlayed", {{ColumnLastPlayed, ""}, {ColumnFirstSeen, later}});
  // Text that is no date matches neither date window, yet the track stays in the unfiltered mode
  // 3.
  add("badDate", {{ColumnLastPlayed, "not a date"}, {ColumnFirstSeen, "not a date"}});
  add("house", {{ColumnGenre, "House"}, {ColumnArtist, "ABBA"}});
  add("deepHouse", {{ColumnGenre, "Deep House"}, {ColumnArtist, "ABBA Gold"}});
  add("techno", {{ColumnGenre, "Techno"}, {ColumnArtist, "abba"}});
  // Flagged after the insert, these two must be missing even from mode 3, which returns the other
  // eight.
  add("sample", {})->isSample = true;
  add("recording", {})->isRecording = true;

  // Mode 1 goes by last played with both ends included, mode 2 by first seen. Mode 4 finds the
  // filter anywhere in the genre, so "house" also finds "Deep House"; mode 5 wants the whole
  // artist, so "abba" finds "ABBA" but not "ABBA Gold". Both ignore case. An unknown mode such as
  // 6 gives nothing.
  const struct {
    int mode;
    QString filter;
    QStringList expected;  // sorted, or in order for mode 2
  } cases[] = {
      {1, "", {"playedAtFrom", "playedAtTo"}},
      {2, "", {"neverPlayed", "playedAfter"}},  // strictly inside, newest first
      {3, "", {"badDate", "deepHouse", "house", "neverPlayed", "playedAfter", "playedAtFrom",
               "playedAtTo", "techno"}},
      {4, "house", {"deepHouse", "house"}},
      {5, "abba", {"house", "techno"}},
      {6, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The query must append: the track already in the list stays first and counts in neither the
    // result nor the total.
    TrackList out{makeTrack("/kept.mp3", "kept")};
    // Starts at a wrong value, so the query has to set the total itself, even to 0 when nothing
    // matches.
    int total = -1;
    const int count = db()->getHistoryTracks(out, total, kFrom, kTo, c.mode, c.filter);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.takeFirst()->title(), "kept");
    EXPECT_EQ(titles(out, c.mode != 2), c.expected);
    EXPECT_EQ(count, c.expected.size());
    // Every length is 100.7: the sum is cut to whole seconds at each step.
    EXPECT_EQ(total, 100 * int(c.expected.size()));
  }
}

TEST_F(LibraryQueries, GenresArtistsAndColours) {
  add("a", {{ColumnGenre, "Rock"}, {ColumnArtist, "X"}});
  add("b", {{ColumnGenre, "rock"}, {ColumnArtist, "X"}});
  add("c", {{ColumnGenre, "Pop"}, {ColumnArtist, "x"}});
  add("d", {{ColumnGenre, ""}, {ColumnArtist, ""}});

  // The list passed in is kept and extended. "Rock" is dropped because "rock" is already there in
  // another case, "Pop" is added and the empty genre is skipped.
  QStringList genres{"rock"};
  db()->getGenres(genres);
  EXPECT_EQ(genres, (QStringList{"rock", "Pop"}));
  QStringList artists = db()->getArtists();
  artists.sort();
  // Unlike genres, artists differing only in case stay apart; the repeated "X" appears once and
  // the empty artist not at all.
  EXPECT_EQ(artists, (QStringList{"X", "x"}));

  const struct {
    QString genre;
    QColor colour;
  } colours[] = {{"A", QColor(65, 0, 0)},
                 {"Rock", QColor(155, 149, 5)},
                 {"Deep House", QColor(21, 59, 70)},
                 {"Drum & Bass und Jungle Klassiker", QColor(34, 179, 211)}};
  for (const auto& c : colours) {
    db()->addGenreColor(c.genre);
    EXPECT_EQ(db()->genreColor(c.genre), c.colour) << c.genre.toStdString();
  }
  // An empty genre gets no colour. The map is checked after the lookup, so a lookup that left an
  // entry behind would fail too.
  db()->addGenreColor("");
  EXPECT_FALSE(db()->genreColor("").isValid());
  EXPECT_FALSE(db()->genreColors().contains(""));
}

TEST_F(LibraryQueries, EveryLoadedGenreGetsItsColourAndNewArtistsRaiseTheFlag) {
  ASSERT_TRUE(execOn(m_path, {"INSERT INTO tracks (absolutepath, genre, artist) VALUES "
                              "('/m/1.mp3', 'Trance', 'Known'), ('/m/2.mp3', 'Dub', 'Known')"}));
  // Set before the load, which compares the artists it finds with this list.
  db()->setShownArtists({"Known"});
  db()->loadAllTracks(nullptr, nullptr);
  EXPECT_EQ(db()->genreColor("Trance").isValid(), true);
  EXPECT_EQ(db()->genreColor("Dub").isValid(), true);
  EXPECT_FALSE(db()->artistListOutOfDate());

  db()->insertTrack("/m/3.mp3", makeTrack("/m/3.mp3"));  // artist "" is not shown
  EXPECT_TRUE(db()->artistListOutOfDate());
  // Lowered by hand, or the flag raised by the empty artist would hide whether the known one
  // raises it.
  db()->lowerArtistListFlag();
  TrackPtr known = makeTrack("/m/4.mp3");
  known->setText(ColumnArtist, "Known");
  db()->insertTrack("/m/4.mp3", known);
  EXPECT_FALSE(db()->artistListOutOfDate());
  db()->setShownArtists({"Known", ""});
  db()->loadAllTracks(nullptr, nullptr);
  EXPECT_FALSE(db()->artistListOutOfDate());
  // With no artist shown, any loaded one is new, so the load alone raises the flag.
  db()->setShownArtists({});
  db()->loadAllTracks(nullptr, nullptr);
  EXPECT_TRUE(db()->artistListOutOfDate());
}

TEST_F(LibraryQueries, WorkingPlaylistsAndTheCategoryName) {
  EXPECT_TRUE(db()->workingPlaylist(0).isEmpty());
  const TrackList list{makeTrack("/a.mp3"), makeTrack("/b.mp3")};
  // Lists are kept by number: filling 3 must leave 0 empty.
  db()->setWorkingPlaylist(3, list);
  EXPECT_EQ(db()->workingPlaylist(3), list);
  EXPECT_TRUE(db()->workingPlaylist(0).isEmpty());
  db()->setCurrentCategoryName("All Songs");
  EXPECT_EQ(db()->currentCategoryName(), "All Songs");
}

}  // namespace
