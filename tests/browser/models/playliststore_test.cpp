// The playlist store: jobs in order on its own thread, a failed write that
// keeps the old file, queued jobs finished by the destructor, and the store
// writing playlists while the GUI thread changes others (also under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "browser/models/playliststore.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/nofilegrowth.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::makeTrack;
using dj::test::rowsOf;
using dj::test::writeFile;

namespace {

// Builds a track at /m/<name>.mp3 for each name, so "a" gives /m/a.mp3. pathsOf must use the same
// pattern, because the tests compare its paths with what the store wrote for these tracks.
TrackList tracksNamed(const QStringList& names) {
  TrackList tracks;
  for (const QString& name : names) tracks << makeTrack("/m/" + name + ".mp3", name);
  return tracks;
}

QStringList pathsOf(const QStringList& names) {
  QStringList paths;
  for (const QString& name : names) paths << "/m/" + name + ".mp3";
  return paths;
}

// A file that cannot be opened gives empty bytes, the same result as an empty file.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PlaylistStoreTest : public dj::test::OpenLibraryTest {
 protected:
  // The track rows of the playlist of that url, in order.
  QStringList rowsOfPlaylist(const QString& url) {
    QStringList rows;
    // Ordering by p.id gives the rows in id order, which the tests compare with track order.
    for (const QString& row : rowsOf(m_path,
                                     "SELECT d.url, p.trackId FROM playlists p JOIN playlistdesc "
                                     "d ON d.id = p.playlistId ORDER BY p.id")) {
      // The url and trackId come back joined by a bar. Splitting at the last one keeps a url that
      // itself contains a bar whole.
      const qsizetype bar = row.lastIndexOf('|');
      if (row.left(bar) == url) rows << row.mid(bar + 1);
    }
    return rows;
  }
};

TEST_F(PlaylistStoreTest, JobsFinishInOrderWithFileAndRowsComplete) {
  PlaylistStore store(db());
  QList<std::tuple<int, QString, bool>> done;
  QStringList rowsAtFinish;
  // Connected without a context object, the lambda runs in the thread that emits the signal. The
  // lists it fills have no lock, so this relies on the signal arriving on the test's thread.
  QObject::connect(&store, &PlaylistStore::finished, [&](int id, const QString& path, bool ok) {
    done << std::tuple(id, path, ok);
    // Read inside the handler, so a job that signalled before its rows were complete would show
    // here. Each job overwrites the last value, which leaves the third job's rows for the check.
    rowsAtFinish = rowsOfPlaylist(path);
  });
  const QString path = playlistExportPath("Set", PlaylistPLS);
  // Job ids count up from 1 and come back in finished. The export writes a and b, the rewrite
  // replaces them with c, and the append adds d and e, giving c, d, e.
  EXPECT_EQ(store.exportTracks(PlaylistPLS, "Set", tracksNamed({"a", "b"})), 1);
  EXPECT_EQ(store.rewritePlaylist(path, tracksNamed({"c"})), 2);
  EXPECT_EQ(store.appendTracks(path, tracksNamed({"d", "e"})), 3);
  QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 60000);
  EXPECT_EQ(done, (QList<std::tuple<int, QString, bool>>{
                      {1, path, true}, {2, path, true}, {3, path, true}}));
  EXPECT_EQ(rowsAtFinish, pathsOf({"c", "d", "e"}));
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(path))), pathsOf({"c", "d", "e"}));

  // A refused name and a file that is no playlist fail.
  store.exportTracks(PlaylistM3U, "../out", tracksNamed({"a"}));
  store.appendTracks(homeDir() + "/missing.m3u", tracksNamed({"a"}));
  QTRY_COMPARE_WITH_TIMEOUT(done.size(), 5, 60000);
  // Failed jobs also emit finished, so the count still reaches 5. Index 3 is the export to
  // "../out" and index 4 the append to missing.m3u.
  EXPECT_FALSE(std::get<2>(done[3]));
  EXPECT_FALSE(std::get<2>(done[4]));
}

TEST_F(PlaylistStoreTest, AFileNotReadInFullIsRefusedWithItsReason) {
  const QString path = db()->exportPlaylist(PlaylistM3U, "Foreign", tracksNamed({"a"}));
  ASSERT_FALSE(path.isEmpty());
  // Another program's directive this one does not read.
  const QByteArray foreign = "#EXTM3U\n#EXTGRP:House\n/m/a.mp3\n";
  // Overwrites the file behind the database's back. The row for a stays from the export, so the
  // checks below can tell whether the refused append touched either the file or the rows.
  ASSERT_TRUE(writeFile(path, foreign));
  PlaylistStore store(db());
  QStringList events;
  QObject::connect(&store, &PlaylistStore::refused,
                   [&](int id, const QString& file, const QString& reason) {
                     // The two-string arg() fills %2 and %3 in one pass, so a percent sign in the
                     // path is not taken as a placeholder.
                     events << QString("refused %1 %2: %3").arg(id).arg(file, reason);
                   });
  // Both signals write to one list, which also pins their order: refused comes before finished,
  // and false prints as 0.
  QObject::connect(&store, &PlaylistStore::finished, [&](int id, const QString&, bool ok) {
    events << QString("finished %1 %2").arg(id).arg(ok);
  });
  store.appendTracks(path, tracksNamed({"b"}));
  QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 60000);
  EXPECT_EQ(events,
            (QStringList{"refused 1 " + path + ": the line \"#EXTGRP:House\" is not understood",
                         "finished 1 0"}));
  EXPECT_EQ(contents(path), foreign);
  EXPECT_EQ(rowsOfPlaylist(path), pathsOf({"a"}));
}

TEST_F(PlaylistStoreTest, AFailedWriteKeepsTheOldFile) {
  const QString path = db()->exportPlaylist(PlaylistM3U, "Kept", tracksNamed({"a", "b"}));
  ASSERT_FALSE(path.isEmpty());
  const QByteArray before = contents(path);
  PlaylistStore store(db());
  QSignalSpy finished(&store, &PlaylistStore::finished);
  {
    // The limit must last until the job has run on the store's thread, so the wait sits inside
    // this block. The block then ends before the results are checked.
    dj::test::NoFileGrowth limit;
    store.rewritePlaylist(path, tracksNamed({"c"}));
    ASSERT_TRUE(finished.wait(60000));
  }
  EXPECT_EQ(finished.at(0).at(2).toBool(), false);
  EXPECT_EQ(contents(path), before);
  EXPECT_EQ(rowsOfPlaylist(path), pathsOf({"a", "b"}));
}

TEST_F(PlaylistStoreTest, DestroyedWithJobsQueuedWritesThemAll) {
  const QString first = playlistExportPath("First", PlaylistM3U);
  const QString second = playlistExportPath("Second", PlaylistXSPF);
  {
    // No event loop runs and nothing waits for finished. The files are read right after the
    // closing brace, so the destructor must not return before both jobs are done.
    PlaylistStore store(db());
    store.exportTracks(PlaylistM3U, "First", tracksNamed({"a"}));
    store.exportTracks(PlaylistXSPF, "Second", tracksNamed({"b", "c"}));
  }
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(first))), pathsOf({"a"}));
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(second))), pathsOf({"b", "c"}));
  EXPECT_EQ(rowsOfPlaylist(second), pathsOf({"b", "c"}));
}

// The store exports and rewrites its playlists while the GUI thread
// creates, renames and deletes others: afterwards each playlist's rows and
// file agree.
TEST_F(PlaylistStoreTest, StoreAndGuiThreadChangePlaylistsAtOnce) {
  constexpr int kRounds = 12;
  PlaylistStore store(db());
  int finished = 0;
  bool allOk = true;
  QObject::connect(&store, &PlaylistStore::finished, [&](int, const QString&, bool ok) {
    ++finished;
    allOk = allOk && ok;
  });
  int jobs = 0;
  for (int i = 0; i < kRounds; ++i) {
    const QString name = QString("store%1").arg(i);
    // i % 3 varies the playlist type, and the two calls below must use the same value to reach the
    // same file. Both also need this export to have run first.
    store.exportTracks(i % 3, name, tracksNamed({name + "a", name + "b"}));
    store.rewritePlaylist(playlistExportPath(name, i % 3), tracksNamed({name + "c"}));
    store.appendTracks(playlistExportPath(name, i % 3), tracksNamed({name + "d"}));
    jobs += 3;
  }
  for (int i = 0; i < kRounds; ++i) {
    const QString name = QString("gui%1").arg(i);
    ASSERT_FALSE(db()->exportPlaylist(PlaylistM3U, name, tracksNamed({name})).isEmpty());
    db()->renamePlaylist(name + ".m3u", name + "-renamed.m3u");
    // Odd rounds delete their renamed playlist, so 6 of the 12 remain.
    if (i % 2) db()->deletePlaylist(name + "-renamed.m3u");
  }
  QTRY_COMPARE_WITH_TIMEOUT(finished, jobs, 120000);
  EXPECT_TRUE(allOk);

  const QStringList playlists = db()->getPlaylists();
  // getPlaylists returns a flat list with three strings for each playlist, the third being the
  // url. 12 from the store and 6 from this thread make 18 playlists, or 54 strings.
  ASSERT_EQ(playlists.size(), 3 * (kRounds + kRounds / 2));
  for (qsizetype i = 0; i < playlists.size(); i += 3) {
    const QString url = playlists[i + 2];
    SCOPED_TRACE(url.toStdString());
    EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(url))), rowsOfPlaylist(url));
    // Without this, a playlist whose file and rows were both empty would pass the comparison
    // above.
    EXPECT_FALSE(rowsOfPlaylist(url).isEmpty());
  }
  for (int i = 0; i < kRounds; ++i) {
    const QString name = QString("store%1").arg(i);
    // The rewrite dropped a and b, so only its c and the appended d are left.
    EXPECT_EQ(rowsOfPlaylist(playlistExportPath(name, i % 3)), pathsOf({name + "c", name + "d"}));
  }
}

}  // namespace
