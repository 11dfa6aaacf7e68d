// The cover lookup through the library: tag pictures, files beside the
// audio file and in the cover folder, hostile pictures and names, stale
// cover texts, and the restart of a run that was leaving.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSemaphore>
#include <atomic>
#include <functional>

#include "app/folders.h"
#include "library/coverimagemanager.h"
#include "library/coverproviderthread.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::CoverImageManager;

namespace {

struct Answer {
  QString path;
  QSize size;
  QVariant tag;
};

class Covers : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    CoverImageManager::instance()->clear();
    m_folder = dj::test::homeDir() + "/music";
    ASSERT_TRUE(QDir().mkpath(m_folder));
    QObject::connect(db(), &YPlaylistDatabase::updateCoverForTrack, db(),
                     [this](const QString& path, QSize size, const QVariant& tag) {
                       m_answers.append({path, size, tag});
                     });
  }
  void TearDown() override {
    RestartableThread::setLeavingHook(nullptr);
    OpenLibraryTest::TearDown();
  }
  // An audio file of the library (an MP3 with tags, or just bytes) and its
  // cached record with these texts.
  TrackPtr track(const QString& name, const QString& album, const QString& artist = "Artist",
                 bool audio = false) {
    QString path = m_folder + "/" + name + ".mp3";
    if (audio)
      path = dj::test::writeTagFixture(m_folder, name, dj::test::kTagFixtures[0], {}, 0.5);
    else
      dj::test::writeFile(path, "not really audio");
    TrackPtr t = dj::test::makeTrack(path, name);
    t->setText(ColumnAlbum, album);
    t->setText(ColumnArtist, artist);
    db()->insertTrack(path, t);
    return t;
  }
  // Asks and waits until `count` answers for the track's path arrived.
  QList<Answer> ask(const TrackPtr& t, const QList<std::pair<QSize, QVariant>>& requests,
                    int count) {
    for (const auto& [size, tag] : requests) db()->requestCover(t, size, tag);
    return waitAnswers(t->absolutePath(), count);
  }
  QList<Answer> waitAnswers(const QString& path, int count) {
    QList<Answer> mine;
    QDeadlineTimer deadline(15000);
    for (;;) {
      mine.clear();
      for (const Answer& a : m_answers)
        if (a.path == path) mine << a;
      if (mine.size() >= count || deadline.hasExpired()) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Anything more would arrive now: one lookup answers all its requests.
    QDeadlineTimer settle(200);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    mine.clear();
    for (const Answer& a : m_answers)
      if (a.path == path) mine << a;
    return mine;
  }
  static bool isNoCover(const Answer& a) {
    return a.size == QSize(0, 0) && a.tag == QVariant(QSize(0, 0));
  }
  static QImage scaled(const TrackPtr& t, QSize size) {
    return CoverImageManager::instance()->getImage(t->absolutePath(), t->text(ColumnCoverimage),
                                                   size);
  }
  QString storedCover(const TrackPtr& t) {
    QString stored;
    QDeadlineTimer deadline(10000);
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      stored = dj::test::rowsOf(m_path, "SELECT coverimage FROM tracks WHERE absolutepath='" +
                                            t->absolutePath() + "'")
                   .value(0, "<none>");
    } while (stored != t->text(ColumnCoverimage) && !deadline.hasExpired());
    return stored;
  }
  static bool writeJpeg(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "JPEG");
  }

  QString m_folder;
  QList<Answer> m_answers;
};

TEST_F(Covers, ATagPictureIsServedUnderItsPathScaledPerRequest) {
  const TrackPtr t = track("pictured", "Album", "Artist", true);
  ASSERT_TRUE(dj::test::addPicture(t->absolutePath(), "mp3",
                                   dj::test::jpeg(400, 200, QColor(200, 10, 10))));
  const QSize size(64, 64);
  {
    // Equal requests waiting together are answered once. (Through the
    // library the run starts with the first request, so whether a second
    // one still finds it waiting depends on the scheduler.)
    CoverProviderThread provider(nullptr, nullptr);
    QList<QVariant> tags;
    QObject::connect(&provider, &CoverProviderThread::updateCoverForTrack, db(),
                     [&](const QString&, QSize, const QVariant& tag) { tags << tag; });
    for (const QVariant& tag : {QVariant(), QVariant(), QVariant(7)})
      provider.addRequest(t, size, tag);
    provider.startIfIdle(QThread::NormalPriority);
    ASSERT_TRUE(provider.wait(15000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tags, (QList<QVariant>{QVariant(), QVariant(7)}));
    CoverImageManager::instance()->clear();
  }
  const QList<Answer> answers = ask(t, {{size, QVariant()}, {size, QVariant(7)}}, 2);
  // The tag comes back unchanged.
  ASSERT_EQ(answers.size(), 2);
  EXPECT_EQ(answers[0].size, size);
  EXPECT_FALSE(answers[0].tag.isValid());
  EXPECT_EQ(answers[1].tag, QVariant(7));
  // The copy scaled for the request without a tag fits inside the size;
  // the one for a tag covers it. Both are under the track's path.
  EXPECT_EQ(CoverImageManager::instance()->getImage(t->absolutePath(), QString(), size).size(),
            QSize(64, 32));
  EXPECT_EQ(CoverImageManager::instance()->getFullSize(t->absolutePath()).size(), QSize(400, 200));
  EXPECT_TRUE(t->text(ColumnCoverimage).isEmpty());
  // Asked again: answered from the cache.
  EXPECT_EQ(ask(t, {{size, QVariant()}}, 3).size(), 3);
}

TEST_F(Covers, FilesBesideTheTrackAndInTheCoverFolderAreFoundAndStored) {
  const TrackPtr beside = track("beside", "Roads");
  ASSERT_TRUE(writeJpeg(m_folder + "/Roads.jpg", QSize(100, 100), Qt::green));
  const TrackPtr folder = track("folder", QString::fromUtf8("Best Of ñ"), "Some Band");
  const QString covers = dj::data_folder() + "/Covers";
  ASSERT_TRUE(QDir().mkpath(covers));
  const QString keyed =
      covers + "/" + CoverImageManager::coverFileKey(QString::fromUtf8("BEST of Ñ"), "some BAND") +
      ".jpg";
  ASSERT_TRUE(writeJpeg(keyed, QSize(50, 80), Qt::blue));

  EXPECT_EQ(ask(beside, {{QSize(32, 32), QVariant()}}, 1).value(0).size, QSize(32, 32));
  EXPECT_EQ(beside->text(ColumnCoverimage), m_folder + "/Roads.jpg");
  EXPECT_EQ(scaled(beside, QSize(32, 32)).size(), QSize(32, 32));
  EXPECT_EQ(storedCover(beside), m_folder + "/Roads.jpg");

  EXPECT_EQ(ask(folder, {{QSize(40, 40), QVariant(1)}}, 1).value(0).size, QSize(40, 40));
  EXPECT_EQ(folder->text(ColumnCoverimage), keyed);
  EXPECT_EQ(scaled(folder, QSize(40, 40)).size(), QSize(40, 64));  // covers the size
  EXPECT_EQ(storedCover(folder), keyed);
}

TEST_F(Covers, AGoneCoverFileIsForgottenAndTheSearchRunsAgain) {
  const TrackPtr moved = track("moved", "Found");
  moved->setText(ColumnCoverimage, m_folder + "/old.jpg");
  ASSERT_TRUE(writeJpeg(m_folder + "/Found.jpg", QSize(20, 20), Qt::red));
  EXPECT_EQ(ask(moved, {{QSize(10, 10), QVariant()}}, 1).value(0).size, QSize(10, 10));
  EXPECT_EQ(moved->text(ColumnCoverimage), m_folder + "/Found.jpg");
  EXPECT_EQ(storedCover(moved), m_folder + "/Found.jpg");

  const TrackPtr lost = track("lost", "Nowhere");
  lost->setText(ColumnCoverimage, m_folder + "/old.jpg");
  const QList<Answer> answers = ask(lost, {{QSize(10, 10), QVariant()}}, 1);
  ASSERT_EQ(answers.size(), 1);
  EXPECT_TRUE(isNoCover(answers[0]));
  EXPECT_TRUE(lost->text(ColumnCoverimage).isEmpty());
  EXPECT_EQ(storedCover(lost), "");
}

// Holds the cover thread after its last empty check (once per g_hold), so
// requests made meanwhile wait together for the next run.
std::atomic<bool> g_hold{false};
QSemaphore g_held;
QSemaphore g_release;

void holdWhileLeaving(RestartableThread*) {
  if (!g_hold.exchange(false)) return;
  g_held.release();
  g_release.acquire();
}

// Waits for the cover thread to be held while the event loop goes on: a
// request may have come while the previous run was finishing, and only the
// restart on that run's finished() starts the run that is then held.
bool waitUntilHeld() {
  QDeadlineTimer deadline(10000);
  while (!g_held.tryAcquire(1, 5)) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

TEST_F(Covers, HostilePicturesAndNamesEndAsNoCover) {
  // A picture file outside the folder that a tag naming a path would reach.
  ASSERT_TRUE(
      writeJpeg(QFileInfo(m_folder).absolutePath() + "/outside.jpg", QSize(8, 8), Qt::white));
  QByteArray hugePng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                       QByteArray::fromHex("000186a0000186a00806000000");  // 100000 x 100000
  hugePng += QByteArray(64, '\0');
  const QString covers = dj::data_folder() + "/Covers";
  ASSERT_TRUE(QDir().mkpath(covers));
  const struct {
    const char* name;
    QString album;
    QByteArray tagPicture;  // empty: none
    QByteArray besideFile;  // written as "<album>.jpg" beside it when not empty
    QByteArray folderFile;  // written under the cover key when not empty
  } cases[] = {
      {"noise picture", "A1", QByteArray(5000, '\x5a'), {}, {}},
      {"huge png picture", "A2", hugePng, {}, {}},
      {"huge png file", "A3", {}, hugePng, {}},
      {"20 MiB file", "A4", {}, QByteArray(20 * 1024 * 1024, '\xff'), {}},
      {"noise in the cover folder", "A5", {}, {}, QByteArray(3000, 'x')},
      {"parent path", "../outside", {}, {}, {}},
      {"dot dot", "..", {}, {}, {}},
      {"nothing anywhere", "Plain", {}, {}, {}},
      {"no album", "", {}, {}, {}},
  };
  RestartableThread::setLeavingHook(&holdWhileLeaving);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackPtr t = track(QString("hostile%1").arg(n++), c.album, "Artist", true);
    if (!c.tagPicture.isEmpty()) {
      ASSERT_TRUE(dj::test::addPicture(t->absolutePath(), "mp3", c.tagPicture));
    }
    if (!c.besideFile.isEmpty()) {
      ASSERT_TRUE(dj::test::writeFile(m_folder + "/" + c.album + ".jpg", c.besideFile));
    }
    if (!c.folderFile.isEmpty()) {
      ASSERT_TRUE(dj::test::writeFile(
          covers + "/" + CoverImageManager::coverFileKey(c.album, "Artist") + ".jpg",
          c.folderFile));
    }
    // Two sizes asked: still one answer of 0x0. Both are asked while the
    // thread is held at the end of a run, so one lookup takes them together
    // (a run that took the first before the second came would answer each).
    const TrackPtr gate = track(QString("gate%1").arg(n), "");
    g_hold = true;
    db()->requestCover(gate, QSize(16, 16), QVariant());
    ASSERT_TRUE(waitUntilHeld());
    db()->requestCover(t, QSize(16, 16), QVariant());
    db()->requestCover(t, QSize(32, 32), QVariant());
    g_release.release();
    const QList<Answer> answers = waitAnswers(t->absolutePath(), 1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(isNoCover(answers[0]));
    EXPECT_TRUE(scaled(t, QSize(16, 16)).isNull());
  }
}

// The lost wake-up: the cover thread is held after its last empty check
// while another request arrives; only the restart on finished() answers it.
TEST_F(Covers, ARequestArrivingWhileTheThreadLeavesIsAnswered) {
  RestartableThread::setLeavingHook(&holdWhileLeaving);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const TrackPtr first = track(QString("a%1").arg(round), "Nothing");
    const TrackPtr second = track(QString("b%1").arg(round), "Nothing");
    const int before = m_answers.size();
    g_hold = true;
    db()->requestCover(first, QSize(16, 16), QVariant());
    ASSERT_TRUE(waitUntilHeld());
    db()->requestCover(second, QSize(16, 16), QVariant());
    g_release.release();
    QDeadlineTimer deadline(10000);
    while (m_answers.size() < before + 2 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(m_answers.size(), before + 2);
    // Both answered (in either order: the run that is held may be the one
    // restarted in the round before, which then finds both queued).
    const QStringList paths{m_answers[before].path, m_answers[before + 1].path};
    EXPECT_TRUE(paths.contains(first->absolutePath()) && paths.contains(second->absolutePath()));
  }
}

}  // namespace
