// The real program started twice in the test's private home: the second
// start hands over to the first and exits 0 without a window.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "app/folders.h"
#include "app/logfile.h"
#include "tests/support/buildtree.h"

namespace {

// Reads the process's output until it holds text or the time is up.
bool waitForOutput(QProcess& process, QByteArray& seen, const QByteArray& text, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!seen.contains(text)) {
    const int remaining = ms - static_cast<int>(timer.elapsed());
    if (remaining <= 0 || process.state() == QProcess::NotRunning) break;
    process.waitForReadyRead(remaining);
    seen += process.readAll();
  }
  return seen.contains(text);
}

QByteArray logged() {
  QFile file(dj::LogFile::fileName(dj::data_folder()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace

TEST(SecondStart, HandsOverToTheRunningProgramAndExitsZero) {
  QProcess first;
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.start(dj::test::buildFile(ORVATO_BINARY), {});
  ASSERT_TRUE(first.waitForStarted(5000));
  QByteArray firstOutput;
  ASSERT_TRUE(waitForOutput(first, firstOutput, "Main window shown", 20000)) << firstOutput.data();
  // The sound modules were written to the private folder and loaded.
  const QDir modules(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                     "/Orvato 40");
  const QStringList expected{"core", "decode", "encoder", "fx", "lowlatency", "mix", "plugin"};
  EXPECT_EQ(modules.entryList(QDir::Files, QDir::Name), expected);
  // What it wrote to standard error is in its log file too.
  EXPECT_TRUE(QTest::qWaitFor([] { return logged().contains("Main window shown"); }, 10000));
  const qsizetype starts = logged().count("\n--- ") + (logged().startsWith("--- ") ? 1 : 0);
  EXPECT_GE(starts, 1);

  QProcess second;
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(dj::test::buildFile(ORVATO_BINARY), {});
  ASSERT_TRUE(second.waitForStarted(5000));
  const bool finished = second.waitForFinished(10000);
  const QByteArray secondOutput = second.readAll();
  stop(second);
  ASSERT_TRUE(finished);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(secondOutput.contains("Main window shown")) << secondOutput.data();

  EXPECT_TRUE(waitForOutput(first, firstOutput, "A second start asked for the main window", 10000))
      << firstOutput.data();
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return logged().contains("A second start asked for the main window"); }, 10000));
  // The second start, which only handed over, left the log alone.
  EXPECT_EQ(logged().count("\n--- ") + (logged().startsWith("--- ") ? 1 : 0), starts);
  stop(first);
}
