// The hardware page with two controllers on a real X server; the screenshot
// goes to build/screenshots/.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "app/settingsmanager.h"
#include "settings/settingsstyles.h"
#include "tests/settings/hardwarerig.h"
#include "tests/support/fitcheck.h"
#include "tests/support/screenshot.h"

namespace {

using dj::console_id;

console_id consoleNamed(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

TEST(HardwarePageLook, TwoControllers) {
  // The colour checks below read pixels from the screen, so on another platform plugin the test
  // stops here.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  dj::test::HardwareRig rig;
  // Stored names, mapping and ports are all set before start(). The names equal the port names,
  // and each match gives a tab, hence the count of 2.
  rig.store({consoleNamed("DJ Deck One"), consoleNamed("Pad Station")});
  rig.writeMapping("DJ Deck One");
  rig.midi->addPort("DJ Deck One", 24, 0);
  rig.midi->addPort("Pad Station", 28, 0);
  rig.start();
  ASSERT_EQ(rig.page->controllerTabs()->count(), 2);

  // Dressed as the settings window dresses its pages.
  QWidget window;
  window.setStyleSheet(QString::fromLatin1(dj::settings_styles::kPage));
  // setStyleSheet() replaces the whole sheet, so the frame rule is appended to the text already
  // set. Set alone, it would drop the page styles.
  window.setStyleSheet(window.styleSheet() + QStringLiteral("QWidget#frame{background:black;}"));
  window.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::black);
  window.setPalette(palette);
  rig.page->setParent(&window);
  window.resize(1000, 600);
  // The window has no layout, so resizing it does not resize the page, which needs the same size
  // given by hand.
  rig.page->resize(1000, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  rig.page->controllerTabs()->setCurrentIndex(0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return rig.page->controllerTabs()->currentWidget()->isVisible(); }));
  window.repaint();
  QCoreApplication::processEvents();
  const QImage image = dj::test::onScreen(&window);
  EXPECT_FALSE(dj::test::saveScreenshot("settings_hardware_two_controllers", image).isEmpty());
  // The selected tab's gradient reaches its light end somewhere on the page.
  bool light = false;
  // Only the left half is searched, as the controller tabs sit on the west side.
  for (int y = 0; y < image.height() && !light; ++y)
    for (int x = 0; x < image.width() / 2 && !light; ++x) {
      const QColor c = image.pixelColor(x, y);
      // The tab style's #499eb5 is red 73, green 158, blue 181 and passes all three limits. A
      // white label fails on red and the black background on blue.
      light = c.blue() > 150 && c.green() > 120 && c.red() < 110;
    }
  EXPECT_TRUE(light);
  // The other controller's tab is dark like the page, so its white label
  // reads whole: few light pixels besides the label's.
  QTabBar* bar = rig.page->controllerTabs()->tabBar();
  // tabRect() is in the tab bar's coordinates. mapTo() moves it into the window's, which are also
  // those of the image.
  const QRect other(bar->mapTo(&window, bar->tabRect(1).topLeft()), bar->tabRect(1).size());
  int lightPixels = 0;
  // QRect's bottom() and right() are the last row and column inside the rectangle, so both loops
  // include them.
  for (int y = other.top(); y <= other.bottom(); ++y)
    for (int x = other.left(); x <= other.right(); ++x)
      lightPixels += image.pixelColor(x, y).lightness() > 150;
  // A quarter of the tab's area is the limit: a tab of 30 by 100 pixels must have fewer than 750
  // light ones.
  EXPECT_LT(lightPixels, other.width() * other.height() / 4)
      << lightPixels << " of " << other.width() * other.height();
  const QStringList found = dj::test::FitCheck().walk(&window);
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
  // The window is declared after the rig and so destroyed first. It would delete the page as its
  // child while the rig still holds it, so the page is taken out before.
  rig.page->setParent(nullptr);
}

// The keyboard frame filled with the shipped shortcuts, one row selected
// and another's key editor open.
TEST(HardwarePageLook, KeyboardShortcuts) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  dj::test::HardwareRig rig;
  // The file has to be there before start() fills the table. QFile::copy() does not overwrite, so
  // the assertion also fails if the rig already had one.
  ASSERT_TRUE(
      QFile::copy(qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/share/orvato/keyboard/keyboard.xml",
                  rig.keyboard.path(true)));
  rig.start();
  QTableWidget* table = rig.page->keyboardTable();
  ASSERT_EQ(table->rowCount(), 20);

  QWidget window;
  window.setStyleSheet(QString::fromLatin1(dj::settings_styles::kPage));
  window.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::black);
  window.setPalette(palette);
  rig.page->setParent(&window);
  window.resize(1000, 600);
  rig.page->resize(1000, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Selection and editor are put on different rows, 2 and 4, so that one does not cover the other
  // in the picture.
  table->setCurrentCell(2, 1);
  table->editItem(table->item(4, 0));
  QWidget* editor = table->indexWidget(table->model()->index(4, 0));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible(); }));
  window.repaint();
  QCoreApplication::processEvents();
  const QImage image = dj::test::onScreen(&window);
  EXPECT_FALSE(dj::test::saveScreenshot("settings_hardware_keyboard", image).isEmpty());
  // The key editor's dark blue shows.
  const QPoint centre = editor->mapTo(&window, editor->rect().center());
  bool blue = false;
  for (int dx = -20; dx <= 20 && !blue; ++dx) {
    const QColor c = image.pixelColor(centre.x() + dx, centre.y() - 5);
    blue = c.blue() > 100 && c.red() < 40 && c.green() < 40;
  }
  EXPECT_TRUE(blue);
  // Taken out of the window for the same reason as in the test above: the rig keeps the page.
  rig.page->setParent(nullptr);
}

}  // namespace
