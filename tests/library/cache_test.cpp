// The track cache, watched folders, samples and recordings.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <atomic>

#include "library/supportedfiles.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::libraryPath;
using dj::test::makeTrack;
using dj::test::rowsOf;

namespace {

// Checks an opened library database through its track cache and its lists of watched folders,
// samples and recordings, and the file extension tables, which need no database. Calls go through
// db() and are mostly read back through its getters; sample and recording rows are read with SQL
// at m_path instead. The cache tests also cover ownership of replaced records and use from two
// threads. Within a test the steps build on one another, so the expected counts depend on what was
// inserted and removed before.
class LibraryLists : public dj::test::OpenLibraryTest {};

TEST_F(LibraryLists, TheCacheIsKeyedByTheExactPath) {
  // An unknown path gives a null pointer and leaves no entry behind, as the next two checks show.
  EXPECT_FALSE(db()->getTrack("/m/a.mp3"));
  EXPECT_FALSE(db()->containsTrack("/m/a.mp3"));
  EXPECT_FALSE(db()->isCachedPath("/m/a.mp3"));

  TrackPtr first = makeTrack("/m/a.mp3", "first");
  db()->insertTrack("/m/a.mp3", first);
  // Differs from the first path in letter case alone and still gets its own entry, hence the count
  // of 2 below.
  db()->insertTrack("/m/A.mp3", makeTrack("/m/A.mp3", "upper"));
  EXPECT_EQ(db()->getTrack("/m/a.mp3"), first);
  EXPECT_EQ(db()->getTrack("/m/A.mp3")->title(), "upper");
  EXPECT_TRUE(db()->isCachedPath("/m/A.mp3"));
  EXPECT_EQ(db()->allTracks().size(), 2);

  // Replacing an entry leaves the old record to whoever holds it.
  QWeakPointer<Track> old = first;
  db()->insertTrack("/m/a.mp3", makeTrack("/m/a.mp3", "second"));
  EXPECT_EQ(db()->getTrack("/m/a.mp3")->title(), "second");
  EXPECT_EQ(first->title(), "first");
  // This drops the last strong reference. If the cache still held the replaced record, the weak
  // pointer would not become null.
  first.reset();
  EXPECT_TRUE(old.isNull());

  db()->setPlayedMark("/m/a.mp3");
  EXPECT_TRUE(db()->getTrack("/m/a.mp3")->played);
  db()->clearPlayedMarks();
  EXPECT_FALSE(db()->getTrack("/m/a.mp3")->played);

  db()->removeTrack("/m/a.mp3");
  // Removing a path that is not cached is allowed.
  db()->removeTrack("/m/none.mp3");
  EXPECT_FALSE(db()->containsTrack("/m/a.mp3"));
  // Null entries are skipped: three pointers go in, two paths come out.
  EXPECT_EQ(YPlaylistDatabase::trackPaths({makeTrack("/x.mp3"), TrackPtr(), makeTrack("/y.mp3")}),
            (QStringList{"/x.mp3", "/y.mp3"}));
}

// The cache keys a record by the text its path had when it was cached:
// one-byte and wider paths alike, a key that is not the record's own path,
// and a record whose path changed afterwards.
TEST_F(LibraryLists, CachedPathsAreFoundInEveryForm) {
  // The forms differ in storage: plain ASCII, a letter that fits in one Latin-1 byte, one that
  // needs 16 bits, a surrogate pair, a lone surrogate that is not valid UTF-16, and a very long
  // text.
  const QString paths[] = {"/m/a.mp3", QString::fromUtf8("/m/caf\u00e9.mp3"),
                           QString::fromUtf8("/m/caf\u0169.mp3"),
                           QString::fromUtf8("/m/\u266b/\U0001F3A7.mp3"),
                           "/m/" + QString(QChar(0xd800)) + ".mp3", "/m/" + QString(5000, u'x')};
  for (const QString& path : paths) db()->insertTrack(path, makeTrack(path, path));
  for (const QString& path : paths) {
    // An equal text made apart from the key.
    const QString asked = QString(path.constData(), path.size());
    // Fatal because the next line dereferences the pointer. The message is cut to 40 characters
    // for the sake of the path with 5000 letters.
    ASSERT_TRUE(db()->getTrack(asked)) << path.left(40).toStdString();
    EXPECT_EQ(db()->getTrack(asked)->title(), path);
  }
  // U+0169 has the low byte 0x69, which is "i". A lookup that compared low bytes alone would take
  // this path for the cached one.
  EXPECT_FALSE(db()->getTrack(QString::fromUtf8("/m/cafi.mp3")));
  // A cached path less its last character must not match either.
  EXPECT_FALSE(db()->getTrack(QString::fromUtf8("/m/caf\u00e9.mp")));

  TrackPtr moved = makeTrack("/m/old.mp3", "moved");
  db()->insertTrack("/m/old.mp3", moved);
  moved->setText(ColumnAbsolutePath, "/m/new.mp3");
  EXPECT_EQ(db()->getTrack("/m/old.mp3"), moved);
  EXPECT_FALSE(db()->containsTrack("/m/new.mp3"));
  TrackPtr elsewhere = makeTrack("/m/real.mp3", "elsewhere");
  db()->insertTrack("/m/alias.mp3", elsewhere);
  EXPECT_EQ(db()->getTrack("/m/alias.mp3"), elsewhere);
  EXPECT_FALSE(db()->getTrack("/m/real.mp3"));
  db()->removeTrack(paths[1]);
  EXPECT_FALSE(db()->containsTrack(paths[1]));
  EXPECT_TRUE(db()->containsTrack(paths[2]));
  // Six paths less the removed one, plus /m/old.mp3 and /m/alias.mp3, make 7.
  EXPECT_EQ(db()->allTracks().size(), std::size(paths) - 1 + 2);
}

TEST_F(LibraryLists, TheCacheServesSeveralThreadsAtOnce) {
  std::atomic<bool> stop{false};
  QThread* engine = QThread::create([&] {
    int n = 0;
    while (!stop) {
      const QString path = QString("/m/%1.mp3").arg(n++ % 50);
      // Lookup and insert are two separate calls, so the other thread can act between them. No
      // harm follows, as this thread alone inserts.
      if (!db()->getTrack(path)) db()->insertTrack(path, makeTrack(path));
      // The other thread may have just removed the track, so this call also meets paths that are
      // no longer cached.
      db()->getTrackCues(path);
    }
  });
  engine->start();
  for (int round = 0; round < 2000; ++round) {
    // Both threads use the same 50 names, so that they meet on the same entries.
    db()->removeTrack(QString("/m/%1.mp3").arg(round % 50));
    db()->allTracks();
  }
  stop = true;
  // The thread must have ended before the delete below, as destroying a running QThread crashes
  // the program.
  ASSERT_TRUE(engine->wait(5000));
  delete engine;
  // How many entries are left depends on timing; the 50 names give just an upper bound.
  EXPECT_LE(db()->allTracks().size(), 50);
}

TEST_F(LibraryLists, WatchedFoldersKeepTheirOwnIds) {
  EXPECT_EQ(db()->addWatchedFolder("/music/a", "A"), "1");
  EXPECT_EQ(db()->addWatchedFolder("/music/b", "B"), "2");
  EXPECT_EQ(db()->addWatchedFolder("/music/c", "C"), "3");
  // The list is flat, with three strings for each folder: id, path, name.
  EXPECT_EQ(db()->getWatchedFolders(),
            (QStringList{"1", "/music/a", "A", "2", "/music/b", "B", "3", "/music/c", "C"}));

  db()->renameWatchedFolder("/music/b", "Bee");
  db()->renameWatchedFolder("/music/none", "Nothing");
  db()->removeWatchedFolder("2");
  db()->removeWatchedFolder("42");
  // The id a new folder gets is the one that removes it, even after gaps.
  const QString id = db()->addWatchedFolder("/music/d", "D");
  // Id 2 was freed but is not handed out again while 3 is in use.
  EXPECT_EQ(id, "4");
  db()->removeWatchedFolder(id);
  EXPECT_EQ(db()->getWatchedFolders(), (QStringList{"1", "/music/a", "A", "3", "/music/c", "C"}));

  // An id is bound as a number; any other text removes nothing.
  db()->removeWatchedFolder("1 OR 1=1");
  // Two folders of three strings each remain.
  EXPECT_EQ(db()->getWatchedFolders().size(), 6);
}

TEST_F(LibraryLists, SampleAndRecordingRowsAreListedOnce) {
  db()->insertSampleRow("/s/kick.wav");
  db()->insertSampleRow("/s/kick.wav");
  // The apostrophe must reach the table as part of the path.
  db()->insertSampleRow("/s/it's.wav");
  // An empty path adds no row.
  db()->insertSampleRow("");
  db()->insertRecordingRow("/r/mix.wav");
  db()->insertRecordingRow("/r/mix.wav");
  EXPECT_EQ(rowsOf(m_path, "SELECT sampleId FROM samples ORDER BY id"),
            (QStringList{"/s/kick.wav", "/s/it's.wav"}));
  EXPECT_EQ(rowsOf(m_path, "SELECT recordId FROM recordings"), QStringList{"/r/mix.wav"});
}

TEST_F(LibraryLists, SampleAndRecordingPathLists) {
  const QString folder = dj::test::homeDir() + "/Samples Mixed";
  ASSERT_TRUE(dj::test::writeFile(folder + "/Kick.wav", "x"));
  db()->insertTrack("/m/track.mp3", makeTrack("/m/track.mp3"));

  // A path cached as a library track is refused as a sample.
  EXPECT_FALSE(db()->addSamplePath("/m/track.mp3"));
  EXPECT_TRUE(db()->addSamplePath(folder + "/Kick.wav"));
  EXPECT_TRUE(db()->addSamplePath(folder + "/Kick.wav"));
  // True does not mean the path was added: this missing file and the repeated one above both
  // return true, yet the list holds Kick.wav once.
  EXPECT_TRUE(db()->addSamplePath(folder + "/gone.wav"));
  EXPECT_EQ(db()->samplePaths(), QStringList{folder + "/Kick.wav"});

  EXPECT_TRUE(db()->addRecordingPath("/m/new.wav"));
  EXPECT_TRUE(db()->addRecordingPath("/m/track.mp3"));
  // Only the repeat of a cached track is refused. /m/new.wav is not cached and appears twice in
  // the list.
  EXPECT_FALSE(db()->addRecordingPath("/m/track.mp3"));
  EXPECT_TRUE(db()->addRecordingPath("/m/new.wav"));
  EXPECT_EQ(db()->recordingPaths(), (QStringList{"/m/new.wav", "/m/track.mp3", "/m/new.wav"}));
}

TEST(SupportedFiles, ExtensionsAreExactFileNamesAreNot) {
  EXPECT_EQ(supportedExtensions(),
            (QStringList{"mp3", "ogg", "aac", "wav", "aiff", "aif", "aifc", "m4a", "wma"}));
  EXPECT_TRUE(isSupportedExtension("mp3"));
  // An extension must be passed in lower case, whereas a whole file name may carry it in capitals.
  EXPECT_FALSE(isSupportedExtension("MP3"));
  EXPECT_TRUE(isSupportedAudioFile("/x/Song.MP3"));
  EXPECT_FALSE(isSupportedAudioFile("/x/notes.txt"));
  EXPECT_EQ(playlistExtensions(), (QStringList{"m3u", "pls", "xspf"}));
}

}  // namespace
