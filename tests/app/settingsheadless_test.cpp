// The settings store in a program without a GUI application (a tool, a
// worker): it reads, writes and saves, and a damaged file is logged, not
// shown in a box.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include "app/folders.h"
#include "app/settingsmanager.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"
#include "tests/tools/toolrun.h"

namespace {

using dj::settings_manager;

// Parses the config on disk into the caller's document, so a test can go on to other sections
// without reading the file again. A missing section gives a null element, whose text is empty, so
// the comparisons fail rather than crash.
QDomElement savedSection(QDomDocument& document, const QString& name) {
  QFile file(settings_manager::configPath());
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(document.setContent(&file));
  return document.documentElement().firstChildElement(name);
}

TEST(SettingsWithoutWindow, WorkersAndAnEffectInAProgramWithoutGui) {
  // Written before the child starts, since its store reads the file on opening; the 250 comes back
  // in the "transition 250" line.
  ASSERT_TRUE(dj::test::writeFile(
      settings_manager::configPath(),
      "<config><effects><delay-transition-duration-in-ms>250</delay-transition-duration-in-ms>"
      "</effects></config>"));
  const dj::test::ToolRun run = dj::test::runTool(dj::test::buildFile(HEADLESS_CHILD), {});
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.errors.toStdString();
  // The Delay read the stored transition through the store.
  EXPECT_EQ(run.lines, (QStringList{"transition 250", "wrong_reads 0", "finite 1"}));

  QDomDocument document;
  const QDomElement general = savedSection(document, "general");
  const QDomElement mixer = document.documentElement().firstChildElement("mixer");
  for (int w = 0; w < 4; ++w) {
    const QString key = QString("worker-%1").arg(w);
    // Rounds run from 0 to 199 and each replaces the key's element, so only the last value
    // remains.
    EXPECT_EQ(general.firstChildElement(key).text(), "199") << key.toStdString();
    EXPECT_EQ(mixer.firstChildElement("workers").attribute(key + "-199"), "199")
        << key.toStdString();
  }
  // Sub-values pile up instead: the attribute name carries the value, worker-0-0 to worker-0-199
  // for the first worker. A write lost between threads would leave fewer than 800.
  EXPECT_EQ(mixer.firstChildElement("workers").attributes().count(), 4 * 200);
  EXPECT_EQ(document.documentElement().firstChildElement("effects").text(), "250");
}

TEST(SettingsWithoutWindow, ADamagedFileIsLoggedAndKeptAside) {
  // The a element is still open when general closes, so parsing fails.
  const QByteArray damaged = "<config><general><a>1</general>";
  ASSERT_TRUE(dj::test::writeFile(settings_manager::configPath(), damaged));
  const dj::test::ToolRun run = dj::test::runTool(dj::test::buildFile(HEADLESS_CHILD), {});
  // Damage does not stop the child: it still exits with 0.
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("The config xml contains errors. \nError: "))
      << run.errors.toStdString();
  const QStringList aside = QDir(dj::data_folder()).entryList({"config.xml.bad-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dj::data_folder() + "/" + aside.first());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);
  QDomDocument document;
  // The child's save put a new, readable config.xml in the damaged one's place.
  EXPECT_EQ(savedSection(document, "general").firstChildElement("worker-0").text(), "199");
}

}  // namespace
