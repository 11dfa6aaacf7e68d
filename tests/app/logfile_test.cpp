// The program's log file: what the message handler writes there, a long
// line, a folder it cannot write, a log that was there before.
#include "app/logfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

namespace {

Q_LOGGING_CATEGORY(lcLogTest, "orvato.logtest", QtInfoMsg)

QMutex g_mutex;
QStringList g_before;  // what the handler installed before saw

QStringList linesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {"(no file)"};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Each message goes to the handler before (standard error) and to the
// file, as standard error shows it; once removed, to the handler before
// alone.
TEST(LogFile, TheHandlerWritesWhatStandardErrorGetsToTheFileToo) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QtMessageHandler outer =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        QMutexLocker lock(&g_mutex);
        g_before << text;
      });
  dj::installLogFile(folder.path());
  qCWarning(lcLogTest) << "a warning with 100% in it";
  qCInfo(lcLogTest).noquote() << "an info line";
  qCDebug(lcLogTest) << "a debug line, not enabled";
  dj::removeLogFile();
  qCWarning(lcLogTest) << "after";
  qInstallMessageHandler(outer);

  const QStringList lines = linesOf(dj::LogFile::fileName(folder.path()));
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("--- ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(" started ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "orvato.logtest: a warning with 100% in it");
  EXPECT_EQ(lines[2], "orvato.logtest: an info line");
  QMutexLocker lock(&g_mutex);
  EXPECT_EQ(g_before, QStringList({"a warning with 100% in it", "an info line", "after"}));
}

TEST(LogFile, LinesAreCutAtAQuarterOfTheCapAndAnOldLogIsAppendedTo) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = dj::LogFile::fileName(folder.path());
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("from the last run\n");
  }
  {
    dj::LogFile log(folder.path(), 4096);
    log.write(QByteArray(5000, 'a'));
    log.write("short");
  }
  EXPECT_EQ(linesOf(path), QStringList({"from the last run", QString(1024, 'a'), "short"}));
  // Over the cap, the old file moves down.
  {
    dj::LogFile log(folder.path(), 4096);
    for (int i = 0; i < 4; ++i) log.write(QByteArray(1000, 'b'));
  }
  EXPECT_EQ(linesOf(dj::LogFile::fileName(folder.path(), 1)).first(), "from the last run");
  EXPECT_EQ(linesOf(path).size(), 1);
}

TEST(LogFile, AFolderItCannotWriteLosesOnlyTheLines) {
  dj::LogFile log("/nonexistent/folder");
  EXPECT_FALSE(log.isOpen());
  log.write("nowhere");
}
