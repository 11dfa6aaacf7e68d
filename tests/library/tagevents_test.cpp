// Tags read in the background reach the cached records and the library
// file, on real tagged files; the tag thread restarted by the library when
// a request arrives while it leaves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <atomic>
#include <functional>

#include "library/restartablethread.h"
#include "library/tracktagio.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

namespace {

// Caches records, lets the library read tags from files on disk, and checks both the records and
// the database file. The end of a run is seen through updateTracksTable with an empty path and
// `all` set; m_refreshes counts those signals, and a signal for a single path is not counted.
class TagReading : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    m_folder = dj::test::homeDir() + "/music";
    ASSERT_TRUE(QDir().mkpath(m_folder));
    // With db() as the context object, a signal emitted on another thread is queued to the thread
    // db() lives in, so the counter moves only when that thread handles its events.
    QObject::connect(db(), qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db(),
                     [this](const QString& path, bool all) {
                       if (path.isEmpty() && all) ++m_refreshes;
                     });
  }
  // Reads the tags of these paths and waits until the tag thread is done.
  bool readTags(const QStringList& paths) {
    // The count is taken before the request, so a refresh that comes at once is still seen as new.
    const int before = m_refreshes;
    db()->readTrackInfos(paths, false);
    return waitUntil([&] { return m_refreshes > before; });
  }
  // The condition is tested before the deadline, so a result that arrives in the last pass still
  // counts. Handling events between the tests is what delivers queued signals; a plain sleep here
  // would keep m_refreshes from changing until the time ran out.
  static bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  // Reads the flag under the record's own mutex, because the tags are read in the background while
  // the test polls.
  static bool tagsRead(const TrackPtr& track) {
    QMutexLocker lock(&track->mutex);
    return track->tags_read;
  }
  // The record starts with "old title", so a later title check can pass only if the tag reader
  // replaced it.
  TrackPtr cache(const QString& path, const QString& bpm, const QString& length) {
    TrackPtr track = dj::test::makeTrack(path, "old title", bpm, length);
    db()->insertTrack(path, track);
    return track;
  }
  QString m_folder;
  int m_refreshes = 0;
};

TEST_F(TagReading, TagsReachTheCachedRecordsAndTheFile) {
  using dj::test::kTagFixtures;
  // Fixture 0 is an MP3 with ID3v2.3 and fixture 7 a WAV. The untitled file gets an empty tag set,
  // so its title has to come from the name "Untitled Mix.v2.wav".
  const QString tagged = dj::test::writeTagFixture(m_folder, "tagged", kTagFixtures[0]);
  const QString analysed = dj::test::writeTagFixture(m_folder, "analysed", kTagFixtures[0]);
  const QString untitled =
      dj::test::writeTagFixture(m_folder, "Untitled Mix.v2", kTagFixtures[7], {});
  const QString unknown = dj::test::writeTagFixture(m_folder, "unknown", kTagFixtures[0]);
  ASSERT_FALSE(tagged.isEmpty() || analysed.isEmpty() || untitled.isEmpty() || unknown.isEmpty());
  const TrackPtr fresh = cache(tagged, "", "");
  const TrackPtr kept = cache(analysed, "128.5", "300");
  const TrackPtr plain = cache(untitled, "", "");

  // One request mixes three cached files, one that exists but is not cached, and one that does not
  // exist. The last two must neither stop the run nor keep the refresh from coming.
  ASSERT_TRUE(readTags({tagged, analysed, untitled, unknown, m_folder + "/gone.mp3"}));
  EXPECT_EQ(fresh->title(), "Night Drive");
  EXPECT_EQ(fresh->artist(), "The Lamps");
  EXPECT_EQ(fresh->album(), "Roads");
  EXPECT_EQ(fresh->text(ColumnAlbumArtist), "Various");
  // The fixture is 2 s long by default; the tolerance leaves room for the padding an encoder adds.
  EXPECT_NEAR(fresh->lengthSeconds(), 2.0, 0.1);
  // A record cached with an empty tempo gets "0", since the fixture's tags name none.
  EXPECT_EQ(fresh->text(ColumnBpm), "0");
  // An analysed tempo and its length stay; the texts are taken.
  EXPECT_EQ(kept->text(ColumnBpm), "128.5");
  EXPECT_EQ(kept->text(ColumnLength), "300");
  EXPECT_EQ(kept->title(), "Night Drive");
  EXPECT_EQ(plain->title(), "Untitled Mix.v2");  // only the last suffix goes
  for (const TrackPtr& track : {fresh, kept, plain}) EXPECT_TRUE(tagsRead(track));
  // Results for paths nobody caches are dropped, not cached.
  EXPECT_FALSE(db()->containsTrack(unknown));
  EXPECT_FALSE(db()->containsTrack(m_folder + "/gone.mp3"));
  EXPECT_TRUE(db()->genreColor("Techno").isValid());

  // Every record read is saved.
  ASSERT_TRUE(waitUntil([&] { return plain->isInDatabase() && fresh->isInDatabase(); }));
  // The file is polled through a query of its own, since the flags on the records alone do not
  // show what a reader of the file gets. Sorting by title and then bpm fixes the order of the two
  // "Night Drive" rows.
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT title, bpm, tags_read FROM tracks ORDER BY title, bpm") ==
           QStringList({"Night Drive|0|1", "Night Drive|128.5|1", "Untitled Mix.v2|0|1"});
  })) << dj::test::rowsOf(m_path, "SELECT title, bpm, tags_read FROM tracks").join("\n").toStdString();
}

// The comment holds 1048576 characters that take two bytes each in UTF-8. SQLite's length() counts
// characters of a text, not bytes, so the query must give 1048576 too.
TEST_F(TagReading, AMegabyteCommentIsStoredAndReadBack) {
  const QString path = dj::test::writeTagFixture(m_folder, "long", dj::test::kTagFixtures[1]);
  ASSERT_FALSE(path.isEmpty());
  QVector<QString> texts(TrackColumnCount);
  texts[ColumnTitle] = "Long";
  texts[ColumnComment] = QString(1024 * 1024, QChar(u'\u0436'));
  ASSERT_TRUE(TrackTagIO().writeTrackTags(path, texts));
  const TrackPtr track = cache(path, "", "");
  ASSERT_TRUE(readTags({path}));
  EXPECT_EQ(track->comment(), texts[ColumnComment]);
  ASSERT_TRUE(waitUntil([&] { return tagsRead(track) && track->isInDatabase(); }));
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT length(comment) FROM tracks") ==
           QStringList{QString::number(1024 * 1024)};
  }));
}

// The lost wake-up: the thread is held after its last empty check while a
// request arrives; the library sees it running and does not start it, so
// only the restart on finished() reads the request.
std::atomic<bool> g_hold{false};
// Two semaphores make the handshake: the tag thread releases g_held to say it has stopped in the
// hook, then waits on g_release until the test has made its second request.
QSemaphore g_held;
QSemaphore g_release;

// The exchange makes the hold work once per arming. The restarted run passes through the same
// hook, and without the reset it would wait for a second release that the test never gives.
void holdWhileLeaving(RestartableThread*) {
  if (!g_hold.exchange(false)) return;
  g_held.release();
  g_release.acquire();
}

class TagEvents : public dj::test::OpenLibraryTest {
 protected:
  // The hook goes first, so a tag thread that ends while the library is taken down no longer
  // enters it.
  void TearDown() override {
    RestartableThread::setLeavingHook(nullptr);
    OpenLibraryTest::TearDown();
  }
  // Opening for writing creates an empty file, so there are no tags to find; these tests look only
  // at whether the file was visited.
  QString file(const QString& name) {
    const QString path = QFileInfo(m_path).absolutePath() + "/" + name;
    QFile(path).open(QIODevice::WriteOnly);
    db()->insertTrack(path, dj::test::makeTrack(path, "", ""));
    return path;
  }
  static bool tagsRead(const QString& path) {
    const TrackPtr track = db()->getTrack(path);
    // A path with no cached record counts as not read, so the wait goes on instead of using a null
    // record.
    if (!track) return false;
    QMutexLocker lock(&track->mutex);
    return track->tags_read;
  }
  static bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
};

TEST_F(TagEvents, ARequestArrivingWhileTheThreadLeavesIsRead) {
  RestartableThread::setLeavingHook(&holdWhileLeaving);
  // Each run's end refreshes the table once; a round ends when both runs
  // have ended, so the next round's hold meets a thread that is idle.
  int refreshes = 0;
  QObject::connect(db(), qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db(),
                   [&](const QString& path, bool all) {
                     if (path.isEmpty() && all) ++refreshes;
                   });
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const QString first = file(QString("a%1.mp3").arg(round));
    const QString second = file(QString("b%1.mp3").arg(round));
    // Armed before the request, since the thread may reach the hook before readTrackInfos returns.
    g_hold = true;
    db()->readTrackInfos({first}, false);
    ASSERT_TRUE(g_held.tryAcquire(1, 10000));
    // Made only after g_held shows the thread is in the hook, and before it is let go. The second
    // argument alternates, so both of its values meet the same moment.
    db()->readTrackInfos({second}, round % 2 == 0);
    g_release.release();
    ASSERT_TRUE(waitUntil([&] { return tagsRead(first) && tagsRead(second); }));
    // An exact count: 2 after round 0, 4 after round 1. A surplus refresh would fail the wait just
    // as a missing one does.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 2 * (round + 1); }));
  }
}

TEST_F(TagEvents, CountsAndTheFinalRefreshReachTheBrowser) {
  QStringList counts;
  int refreshes = 0;
  QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                   [&](dj::UIActionEnum action, int, dj::control_value value) {
                     if (action == dj::UI_tags_to_read_number) counts << value.text;
                   });
  QObject::connect(db(), qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db(),
                   [&](const QString& path, bool all) {
                     if (path.isEmpty() && all) ++refreshes;
                   });
  QStringList paths;
  for (int n = 0; n < 3; ++n) paths << file(QString("c%1.mp3").arg(n));
  db()->readTrackInfos(paths, false);
  ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
  // The whole sequence is compared, so order and repeats matter: three files give 2, 1, 0 and then
  // one more 0. The counts must have arrived by the time the refresh is seen.
  EXPECT_EQ(counts, QStringList({"2", "1", "0", "0"}));
  for (const QString& path : paths) EXPECT_TRUE(tagsRead(path));
}

}  // namespace
