// The generator run as the build runs it: the same table gives the same
// bytes, and a table it cannot draw fails the build naming the row.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/buildtree.h"

namespace {

// Starts the generator as a child process on an art table and judges it by its exit code, its
// error text and the files it leaves behind. generate() runs it and waits; contents() reads an
// output tree into a map. One test compares the maps of two runs over the project's own table, the
// other feeds one bad row at a time and looks for its line, name and reason in the errors.
struct GeneratorRun {
  int exitCode = -1;
  QString errors;
};

GeneratorRun generate(const QString& table, const QString& folder) {
  QProcess process;
  process.start(dj::test::buildFile(ORVATO_DRAWRESOURCES), {table, folder});
  EXPECT_TRUE(process.waitForFinished(60000));
  // exitCode() means nothing after a crash, so a crash becomes -1, which neither the test
  // expecting 0 nor the one expecting 1 accepts.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardError())};
}

QString artTable() { return qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/" ORVATO_ART_TABLE; }

QMap<QString, QByteArray> contents(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Keys are relative to the folder, so trees from two differently named temporary folders can
    // be compared.
    files.insert(QDir(folder).relativeFilePath(path), file.readAll());
  }
  return files;
}

TEST(DrawResources, TwoRunsGiveTheSameBytes) {
  QTemporaryDir first, second;
  ASSERT_EQ(generate(artTable(), first.path()).exitCode, 0);
  ASSERT_EQ(generate(artTable(), second.path()).exitCode, 0);
  const auto a = contents(first.path());
  const auto b = contents(second.path());
  ASSERT_GT(a.size(), 300);
  // The loop below walks a's files; a file found just in b would show up here and nowhere else.
  EXPECT_EQ(a.keys(), b.keys());
  for (auto it = a.begin(); it != a.end(); ++it)
    EXPECT_TRUE(it.value() == b.value(it.key())) << it.key().toStdString();
  EXPECT_TRUE(a.contains("drawn.qrc"));
}

TEST(DrawResources, RefusesRowsItCannotDraw) {
  const QString good = "buttons/ok | normal hover | 20x20 | button | play | glyph play\n";
  const struct {
    const char* row;
    const char* name;
    const char* reason;
  } cases[] = {
      {"buttons/flat | normal | 0x20 | button | play | glyph play", "buttons/flat", "size of 0"},
      {"buttons/none |  | 20x20 | button | play | glyph play", "buttons/none", "no states"},
      {"buttons/ok | normal | 20x20 | button | play | glyph play", "buttons/ok", "duplicate name"},
      {"pots/short | frames 1 | 40x36 | knob | accent | left", "pots/short", "frame count 1"},
      {"pots/flat | frames 29 | 40x36 | button | accent | -", "pots/flat", "does not match"},
      {"pots/bare | normal | 40x36 | knob | accent | left", "pots/bare", "frames N"},
      {"buttons/wide | normal | 9x9 | button | cue | label CUE", "buttons/wide", "at 6 px"},
      {"buttons/odd | normal shiny | 9x9 | button | cue | -", "buttons/odd", "unknown state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    QTemporaryDir dir;
    const QString table = dir.filePath("art.def");
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("# header\n" + good + c.row + "\n").toUtf8());
    file.close();
    const GeneratorRun run = generate(table, dir.filePath("out"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QString("line 3 (%1)").arg(c.name)))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(c.reason)) << run.errors.toStdString();
  }
}

}  // namespace
