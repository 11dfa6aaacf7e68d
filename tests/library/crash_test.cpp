// A process that saves tracks is killed at random moments; the library it
// leaves behind must open, pass its check and hold every returned save.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QThread>
#include <random>

#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

TEST(LibraryCrash, AKilledSaverNeverLosesAReturnedSave) {
  const QString path = dj::test::libraryPath("crash.db", true);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(1, 25);
  QList<long> saved;
  long next = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(dj::test::buildFile(LIBRARY_CRASH_CHILD), {path, QString::number(next)});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    while (!out.contains("ready\n")) {
      ASSERT_TRUE(child.waitForReadyRead(10000)) << child.readAllStandardError().toStdString();
      out += child.readAllStandardOutput();
    }
    QThread::msleep(delayMs(random));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
        << child.exitCode() << child.readAllStandardError().toStdString();
    out += child.readAllStandardOutput();
    // Only whole lines are saves that returned.
    long last = next - 1;
    const QList<QByteArray> lines = out.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == "ready") continue;
      last = lines[i].toLong();
      saved << last;
    }
    // The save that was running when the child died may or may not be in
    // the file; the next child starts after it.
    next = last + 2;

    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    ASSERT_TRUE(db->changeDatabase(path));
    ASSERT_TRUE(QDir(dj::test::homeDir()).entryList({"crash.db.damaged*"}).isEmpty());
    db->loadAllTracks(nullptr, nullptr);
    for (long n : saved) {
      const TrackPtr track = db->getTrack(QString("/crash/%1.mp3").arg(n));
      ASSERT_TRUE(track) << n;
      ASSERT_EQ(track->cues().size(), 3) << n;
      double first = 0;
      ASSERT_TRUE(track->firstBeat(&first)) << n;
      ASSERT_EQ(first, 0.25 + (n % 7) * 0.01) << n;
    }
    db->unloadDatabase(nullptr, nullptr);
    ASSERT_EQ(dj::test::rowsOf(path, "PRAGMA integrity_check"), QStringList{"ok"});
  }
  EXPECT_GT(saved.size(), 20);
}
