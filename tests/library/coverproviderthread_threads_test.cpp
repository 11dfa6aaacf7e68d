// The cover thread on its own, where the race checker sees every hand-over:
// answers for a picture file beside the track, and a run held after its
// last empty check while a request arrives is started again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <atomic>

#include "library/coverimagemanager.h"
#include "library/coverproviderthread.h"

using namespace dj::dbase;

namespace {

// Drives one cover thread by hand through 50 rounds, each with a track whose album has a picture
// and one whose album has none. The leaving hook and the test meet through two semaphores: the run
// reports that it is held, the test queues the second request, then lets the run go. The second
// answer then depends on the queued finished() handler, which runs only while the test processes
// events.
std::atomic<bool> g_coverHold{false};
QSemaphore g_coverHeld;
QSemaphore g_coverRelease;

void holdWhileLeaving(RestartableThread*) {
  // The exchange disarms the hook as it fires, so the restarted run in the same round passes
  // through instead of blocking on a release that never comes.
  if (!g_coverHold.exchange(false)) return;
  g_coverHeld.release();
  g_coverRelease.acquire();
}

TEST(CoverThread, ARunLeavingWhileARequestArrivesIsStartedAgain) {
  const QString folder = QDir::homePath() + "/covers-threads";
  ASSERT_TRUE(QDir().mkpath(folder));
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  ASSERT_TRUE(picture.save(folder + "/Album.jpg", "JPEG"));

  CoverProviderThread thread(nullptr, nullptr);
  QMutex mutex;
  QStringList answered;
  // A direct connection runs the slot in the emitting thread, so the list is shared between
  // threads and both sides take the mutex.
  QObject::connect(
      &thread, &CoverProviderThread::updateCoverForTrack, &thread,
      [&](const QString& path, QSize size) {
        QMutexLocker lock(&mutex);
        answered << QString("%1 %2x%3").arg(QFileInfo(path).fileName()).arg(size.width()).arg(
                        size.height());
      },
      Qt::DirectConnection);
  QObject owner;
  QObject::connect(
      &thread, &QThread::finished, &owner,
      [&thread] { thread.restartIfWorkLeft(QThread::LowestPriority); }, Qt::QueuedConnection);
  const auto wasAnswered = [&](const QString& answer) {
    QMutexLocker lock(&mutex);
    return answered.contains(answer);
  };

  RestartableThread::setLeavingHook(&holdWhileLeaving);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    TrackPtr first = TrackPtr::create(QFileInfo(folder + QString("/a%1.mp3").arg(round)), false, false);
    TrackPtr second = TrackPtr::create(QFileInfo(folder + QString("/b%1.mp3").arg(round)), false, false);
    first->setText(ColumnAlbum, "Album");
    second->setText(ColumnAlbum, "Missing");
    g_coverHold = true;
    thread.addRequest(first, QSize(20, 20), QVariant());
    thread.startIfIdle(QThread::LowestPriority);
    ASSERT_TRUE(g_coverHeld.tryAcquire(1, 10000));
    thread.addRequest(second, QSize(20, 20), QVariant());
    thread.startIfIdle(QThread::LowestPriority);  // running: starts nothing
    g_coverRelease.release();
    const QString none = QString("b%1.mp3 0x0").arg(round);
    QDeadlineTimer deadline(10000);
    // Waiting for a finished thread with no work lets the next round's startIfIdle begin a fresh
    // run, since the wait for the hold processes no events.
    while (!(wasAnswered(none) && thread.isFinished() && !thread.hasWork()) &&
           !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(wasAnswered(QString("a%1.mp3 20x20").arg(round)));
    ASSERT_TRUE(wasAnswered(none));
    QCoreApplication::processEvents();
  }
  RestartableThread::setLeavingHook(nullptr);
  // The signal carried the requested 20x20, but the 40x20 picture keeps its proportions and is
  // cached as 20x10.
  EXPECT_EQ(dj::CoverImageManager::instance()
                ->getImage(folder + "/a0.mp3", folder + "/Album.jpg", QSize(20, 20))
                .size(),
            QSize(20, 10));
}

}  // namespace
