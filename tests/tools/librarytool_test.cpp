#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>

#include "tests/audio/deck/analysisfixtures.h"
#include "tests/support/buildtree.h"
#include "tests/tools/toolrun.h"

namespace {

QStringList run(const QStringList& args, int* exitCode) {
  QProcess tool;
  tool.start(dj::test::buildFile(LIBRARY_TOOL), args);
  if (!tool.waitForFinished(60000)) return {"timed out"};
  *exitCode = tool.exitCode();
  return QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A file analysed through the library's queue is stored: the record a deck
// then gets carries the analysis.
TEST(LibraryTool, AnalyzeStoresWhatInfoThenShows) {
  QTemporaryDir dir;
  const QString db = dir.filePath("lib.db");
  QFile(db).open(QIODevice::WriteOnly);
  const QString track = dir.filePath("click 128.wav");
  ASSERT_TRUE(dj::test::writeWav(track, dj::test::clickTrack(128.0, 0.25, 20.0)));
  const QString empty = dir.filePath("empty.mp3");
  QFile(empty).open(QIODevice::WriteOnly);

  int code = -1;
  QStringList lines = run({"--db", db, "analyze", track, empty}, &code);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  const QStringList fields = lines[0].split('\t');
  ASSERT_EQ(fields.size(), 4) << lines[0].toStdString();
  EXPECT_EQ(fields[0], track);
  EXPECT_NEAR(fields[1].toDouble(), 128.0, 0.1);
  EXPECT_NE(fields[2], "-");
  EXPECT_LT(fields[3].toDouble(), -5.0);
  EXPECT_EQ(lines[1], empty + "\t-\t-\t-");

  lines = run({"--db", db, "info", track}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(lines.contains("analysed 1")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("path " + track));
  EXPECT_TRUE(lines.contains("gain " + fields[3]));
  EXPECT_TRUE(lines.contains("bpm " + fields[1]));

  EXPECT_EQ(run({"--db", db, "info"}, &code), QStringList{});
  EXPECT_EQ(code, 2);
}

// An import into a library file that does not exist yet starts a new
// library there; every other command, and a file in a missing folder, is
// refused without creating anything.
TEST(LibraryTool, ImportStartsANewLibraryWhereOtherCommandsRefuse) {
  QTemporaryDir dir;
  const QString music = dir.filePath("music");
  ASSERT_TRUE(QDir().mkpath(music + "/sub"));
  ASSERT_TRUE(dj::test::writeWav(music + "/one.wav", dj::test::clickTrack(120.0, 0.1, 3.0)));
  ASSERT_TRUE(dj::test::writeWav(music + "/sub/two.wav", dj::test::clickTrack(128.0, 0.1, 3.0)));

  const QString db = dir.filePath("new.db");
  dj::test::ToolRun r =
      dj::test::runTool(dj::test::buildFile(LIBRARY_TOOL), {"--db", db, "import", music}, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  EXPECT_TRUE(r.lines.contains("found 2")) << r.out.toStdString();
  EXPECT_TRUE(r.lines.contains("added 2")) << r.out.toStdString();
  QFile file(db);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(16), QByteArray("SQLite format 3", 16));
  file.close();
  // The new file is a library the other commands open.
  r = dj::test::runTool(dj::test::buildFile(LIBRARY_TOOL),
                        {"--db", db, "search", "--fields", "4", "two"});
  EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
  EXPECT_EQ(r.lines, QStringList{QDir(music).absoluteFilePath("sub/two.wav")});
  r = dj::test::runTool(dj::test::buildFile(LIBRARY_TOOL), {"--db", db, "import", music}, 60000);
  EXPECT_TRUE(r.lines.contains("already_known 2")) << r.out.toStdString();

  struct Refused {
    QString db;
    QStringList command;
    QString error;
  } rows[] = {
      {dir.filePath("missing.db"), {"stats"}, dir.filePath("missing.db") + ": no such file"},
      {dir.filePath("missing.db"), {"search", "x"}, dir.filePath("missing.db") + ": no such file"},
      {dir.filePath("nowhere/new.db"),
       {"import", music},
       dir.filePath("nowhere") + ": no such folder"},
      {dir.filePath("other.db"),
       {"import", dir.filePath("nomusic")},
       dir.filePath("nomusic") + ": no such folder"},
  };
  for (const Refused& row : rows) {
    r = dj::test::runTool(dj::test::buildFile(LIBRARY_TOOL),
                          QStringList{"--db", row.db} + row.command);
    EXPECT_EQ(r.exitCode, 1) << row.command.join(' ').toStdString();
    EXPECT_EQ(r.errors, "library: " + row.error + "\n") << r.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(row.db)) << row.db.toStdString();
  }
}

// An import whose rows the file will not take to the end (no room to grow
// it: a file size limit, the signal it raises left at its default as a
// shell leaves it): the tool says what it could not write and fails, and
// prints no count of tracks added that the file does not hold. A later
// import adds what was not kept.
TEST(LibraryTool, AnImportTheFileRefusesToTheEndFailsAndSaysSo) {
  QTemporaryDir dir;
  const QString music = dir.filePath("music");
  const QString more = dir.filePath("more");
  ASSERT_TRUE(QDir().mkpath(music));
  ASSERT_TRUE(QDir().mkpath(more));
  const dj::test::Fixture click = dj::test::clickTrack(120.0, 0.1, 1.0);
  ASSERT_TRUE(dj::test::writeWav(music + "/one.wav", click));
  // The rows of the second import hold more than twice the file size limit
  // it runs under (each path twice, in the table and in its index, and each
  // name), so the file's log cannot take them however the saves batch
  // them: names as long as a file name may be, and enough files.
  constexpr qint64 kLimit = 32768;
  const QString stem(200, u'x');
  qint64 rowBytes = 0;
  int kMore = 0;
  for (; rowBytes <= 2 * kLimit; ++kMore) {
    const QString name = stem + QString("%1.wav").arg(kMore);
    const QString path = more + "/" + name;
    ASSERT_TRUE(dj::test::writeWav(path, click)) << path.toStdString();
    rowBytes += 2 * path.toUtf8().size() + name.toUtf8().size();
  }
  const QString db = dir.filePath("lib.db");
  const QString tool = dj::test::buildFile(LIBRARY_TOOL);
  dj::test::ToolRun r = dj::test::runTool(tool, {"--db", db, "import", music}, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

  const auto trackRows = [&] {
    int count = -1;
    {
      QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "rows");
      check.setDatabaseName(db);
      if (check.open()) {
        QSqlQuery query(check);
        if (query.exec("SELECT count(*) FROM tracks") && query.next())
          count = query.value(0).toInt();
      }
    }
    QSqlDatabase::removeDatabase("rows");
    return count;
  };
  // The shared-memory index needs its first 32 KB.
  r = dj::test::runTool(tool, {"--db", db, "import", more}, 120000, [] {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.errors.toStdString();
  // A first batch may still fit: the count said is what the file lacks.
  const int kept = trackRows();
  EXPECT_LT(kept, 1 + kMore);
  const QString notSaved = QString("%1 tracks not saved").arg(1 + kMore - kept);
  EXPECT_TRUE(r.errors.contains("library: " + db + ": " + notSaved +
                                ": the library file may grow no larger (file size limit); the "
                                "import is not complete\n"))
      << r.errors.toStdString();
  EXPECT_FALSE(r.out.contains("added")) << r.out.toStdString();

  r = dj::test::runTool(tool, {"--db", db, "import", more}, 60000);
  EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
  EXPECT_EQ(trackRows(), 1 + kMore);
}

}  // namespace
