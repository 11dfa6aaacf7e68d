// tools/dudoze run as a developer runs it, under a real X server: a whole
// skin read, shown, photographed and written back; files it cannot read
// and outputs it cannot write refused with the reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "tests/skin/model/dudozefixture.h"
#include "tests/skin/model/wholeskin.h"
#include "tests/support/buildtree.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/tools/toolrun.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DudozeTool : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return m_dir.filePath(name); }
  QTemporaryDir m_dir{dj::test::homeDir() + "/dudoze-XXXXXX"};
};

TEST_F(DudozeTool, ShowsTheWholeSkinAndWritesItBack) {
  const QString skin = dj::test::write_whole_skin(m_dir.path());
  ASSERT_FALSE(skin.isEmpty());
  const QByteArray original = readAll(skin);
  const QString shot = dj::test::screenshotDir() + "/dudoze-fixture.png";
  QFile::remove(shot);
  const dj::test::ToolRun run = dj::test::runTool(
      dj::test::buildFile(DUDOZE_TOOL), {skin, "--shot", shot, "--resave", path("first.xml")});
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
  EXPECT_TRUE(run.out.contains("views ")) << run.out.toStdString();
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(dj::test::kWholeSkinWidth, dj::test::kWholeSkinHeight));
  // The backdrop logo is the texture's top-left cell.
  EXPECT_EQ(image.pixelColor(5, 5), dj::test::texture_cell_color({5, 5}));
  EXPECT_EQ(readAll(skin), original);

  // What it wrote is what it writes for it again.
  const dj::test::ToolRun again = dj::test::runTool(
      dj::test::buildFile(DUDOZE_TOOL),
      {path("first.xml"), "--shot", path("again.png"), "--resave", path("second.xml")});
  ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
  EXPECT_FALSE(readAll(path("first.xml")).isEmpty());
  EXPECT_EQ(readAll(path("second.xml")), readAll(path("first.xml")));
}

TEST_F(DudozeTool, RefusesWhatItCannotReadOrWrite) {
  // A file that does not parse: its line and column.
  ASSERT_FALSE(dj::test::write_dudoze_texture(m_dir.path()).isEmpty());
  const QString broken = path("broken.xml");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE DudoZE>\n<skin>\n <logo>\n</skin>\n");
  }
  const QByteArray brokenBytes = readAll(broken);
  // An output inside a "folder" that is a file.
  const QString skin = dj::test::write_whole_skin(m_dir.path());
  const QByteArray skinBytes = readAll(skin);
  const QString notAFolder = path("plain");
  {
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  struct Row {
    const char* what;
    QStringList arguments;
    QString reason;
  } rows[] = {
      {"missing file", {path("missing.xml"), "--shot", path("a.png")}, "missing.xml"},
      {"does not parse", {broken, "--shot", path("b.png")}, "line 5"},
      {"resave into a file",
       {skin, "--shot", path("c.png"), "--resave", notAFolder + "/out.xml"},
       "plain/out.xml"},
      {"shot into a file", {skin, "--shot", notAFolder + "/shot.png"}, "plain/shot.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const dj::test::ToolRun run =
        dj::test::runTool(dj::test::buildFile(DUDOZE_TOOL), row.arguments);
    EXPECT_GT(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(row.reason)) << run.errors.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
  EXPECT_EQ(readAll(broken), brokenBytes);
  EXPECT_EQ(readAll(skin), skinBytes);
  EXPECT_FALSE(QFile::exists(path("b.png")));
}

}  // namespace
