// The "browser" tab on a real X server: the colour preview drawn with the
// stored highlight colour in its background and its header's borders.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "app/settingsmanager.h"
#include "library/yplaylistdatabase.h"
#include "settings/settingsbrowser.h"
#include "settings/settingswindow.h"
#include "tests/settings/plainmainwindow.h"
#include "tests/support/screenshot.h"

namespace {

bool close(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
         std::abs(a.blue() - b.blue()) <= 3;
}

// Whether some pixel of the rectangle has the colour.
bool previewShows(const QImage& image, QRect area, QColor colour) {
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (close(image.pixelColor(x, y), colour)) return true;
  return false;
}

}  // namespace

TEST(BrowserPageLook, PreviewTakesTheHighlightColour) {
  dj::installSettingsWindow();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const QColor highlight(200, 100, 50);
  auto* store = dj::settings_manager::instance();
  store->setValue(Settings_Browser, "highlight-color", highlight.name());
  dj::test::PlainMainWindow main;
  main.resize(1280, 800);
  store->set_main_view(&main, &main);
  auto* page = new dj::settings_browser();
  store->addPanel(Settings_Browser, page);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 15000));
  auto* preview = page->findChild<QTableView*>("sampleTableView");
  ASSERT_NE(preview, nullptr);
  QHeaderView* header = preview->horizontalHeader();

  // The table's background: below the three rows, or right of the last
  // column, whichever the preview's size leaves.
  QImage table, head;
  const int rowsEnd = preview->rowViewportPosition(2) + preview->rowHeight(2);
  const int columnsEnd = preview->columnViewportPosition(2) + preview->columnWidth(2);
  QWidget* viewport = preview->viewport();
  const QRect background = rowsEnd < viewport->height()
                               ? QRect(0, rowsEnd, viewport->width(), viewport->height() - rowsEnd)
                               : QRect(columnsEnd, 0, viewport->width() - columnsEnd, rowsEnd);
  ASSERT_FALSE(background.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        table = dj::test::grabScreenUnder(*viewport);
        head = dj::test::grabScreenUnder(*header);
        return previewShows(table, background, highlight);
      },
      15000));
  dj::test::saveScreenshot("settings_browser_preview", dj::test::grabScreenUnder(main));
  // Row 0 is the highlight colour itself; each header section has a left
  // and a right border in it (sections sit 2 pixels in from their edges).
  EXPECT_TRUE(close(table.pixelColor(10, preview->rowViewportPosition(0) + 2), highlight));
  for (int column = 0; column < 3; ++column) {
    const int left = header->sectionViewportPosition(column);
    const int right = left + header->sectionSize(column) - 1;
    const int middle = head.height() / 2;
    EXPECT_TRUE(previewShows(head, QRect(left, middle, 5, 1), highlight)) << "left " << column;
    EXPECT_TRUE(previewShows(head, QRect(right - 4, middle, 5, 1), highlight))
        << "right " << column;
    EXPECT_FALSE(previewShows(head, QRect(left + 10, middle, header->sectionSize(column) - 20, 1),
                              highlight))
        << "inside " << column;
  }
  store->close_window(false);
  store->set_main_view(&main, nullptr);
  dj::dbase::YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
}
