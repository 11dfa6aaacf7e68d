// The genre table and the colour preview as the browser page shows them,
// on a real X server: a screenshot of each in build/screenshots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "settings/genremap.h"
#include "settings/genrewidget.h"
#include "settings/sampletableviewitemdelegate.h"
#include "tests/support/screenshot.h"

namespace {

// The picture goes into the shared screenshot folder under the given name, and the caller gets its
// full path back.
QString screenshot(QWidget& widget, const QString& name) {
  const QString path = dj::test::screenshotDir() + "/" + name;
  widget.grab().save(path);
  return path;
}

TEST(GenreScreenshots, GenreTable) {
  GenreWidget table;
  applyGenreTableLook(&table);
  table.setGenres(dj::defaultGenres());
  // The second call adds to the default genres already there and does not replace them, so the
  // table shows both sets, sorted.
  table.setGenres({{"Drum & Bass", "#ff8000"}, {"House", "#00c0ff"}, {"ambient", "#c040ff"}});
  table.resize(175, 260);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  // Row 2 is selected so that the saved picture also shows a selected row, while the pixels of row
  // 0 keep their unselected colours.
  table.selectRow(2);
  const QImage shot = table.grab().toImage();
  // Row 0 ("Drum & Bass", first in code-unit order) shows its swatch on black.
  const QRect swatch = table.visualRect(table.genreModel()->index(0, 1));
  // The fill covers offsets 5 to 20 from the cell's corner in both directions, so offset 12 lies
  // well inside it.
  EXPECT_EQ(shot.pixelColor(swatch.topLeft() + QPoint(12, 12)), QColor("#ff8000"));
  EXPECT_EQ(shot.pixelColor(2, 2), QColor("#000000"));
  EXPECT_FALSE(screenshot(table, "genre-table.png").isEmpty());
}

TEST(GenreScreenshots, ColourPreview) {
  QTableView table;
  dj::sampleTableViewItemDelegate delegate;
  table.setItemDelegate(&delegate);
  dj::setupColorPreview(&table);
  const dj::PreviewStyleSheets sheets = dj::browserPreviewStyleSheets("#1f1f1f");
  table.horizontalHeader()->setStyleSheet(sheets.header);
  table.setStyleSheet(sheets.table);
  table.setMaximumSize(305, 79);
  table.resize(305, 79);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  const QImage shot = table.grab().toImage();
  const QRect even = table.visualRect(table.model()->index(0, 1));
  // visualRect() answers in viewport coordinates, but the shot covers the whole table with its
  // headers, so the point is mapped first.
  const QPoint inside = table.viewport()->mapTo(&table, even.center());
  // Hexadecimal 1f is 31, so this is the #1f1f1f handed to browserPreviewStyleSheets().
  EXPECT_EQ(shot.pixelColor(inside), QColor(31, 31, 31));
  EXPECT_FALSE(screenshot(table, "colour-preview.png").isEmpty());
}

}  // namespace
