/*
 * Checks the colour preview piece by piece, without the settings page around it. One test paints
 * two rows through the item delegate into an image and reads single pixels back, one compares the
 * style sheets built from a highlight colour, one inspects a table after its set-up, and one
 * converts stored intensities to slider positions. The tests share no state; each builds its own
 * image or table.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include "settings/sampletableviewitemdelegate.h"

namespace {

// Rows 0 and 1 of a 100-pixel-wide cell, painted by the delegate.
QImage paintRows(const QString& colour, float intensity) {
  dj::sampleTableViewItemDelegate delegate;
  delegate.setColorName(colour);
  delegate.setIntensity(intensity);
  QStandardItemModel model(3, 3);
  QImage image(100, 40, QImage::Format_RGB32);
  // The image starts white, so a pixel the delegate leaves unpainted cannot pass for one of the
  // dark colours expected of it.
  image.fill(Qt::white);
  QPainter painter(&image);
  // Row 0 covers y 0 to 19 and row 1 covers y 20 to 39, so the samples at y 10 and y 30 lie in the
  // middle of each row.
  for (int row = 0; row < 2; ++row) {
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled;
    option.rect = QRect(0, row * 20, 100, 20);
    delegate.paint(&painter, option, model.index(row, 0));
  }
  return image;
}

void expectNear(const QColor& actual, int r, int g, int b, const char* where) {
  EXPECT_NEAR(actual.red(), r, 1) << where;
  EXPECT_NEAR(actual.green(), g, 1) << where;
  EXPECT_NEAR(actual.blue(), b, 1) << where;
}

TEST(ColourPreview, DelegatePaintsTheRows) {
  QImage image = paintRows("#1F1F1F", 0.15f);
  EXPECT_EQ(image.pixelColor(50, 10), QColor(31, 31, 31));
  expectNear(image.pixelColor(0, 30), 35, 35, 35, "odd row, left");
  // Sampled at x 98, because x 99 holds the separator.
  expectNear(image.pixelColor(98, 30), 13, 12, 25, "odd row, right");
  // The separator on each cell's right edge.
  EXPECT_EQ(image.pixelColor(99, 10), QColor("#698198"));
  EXPECT_EQ(image.pixelColor(99, 30), QColor("#698198"));

  // Intensity 1.0 doubles each channel at the left edge: 200 becomes 400 and is held at 255, 100
  // becomes 200 and 50 becomes 100.
  image = paintRows(QColor(200, 100, 50).name(), 1.0f);
  expectNear(image.pixelColor(0, 30), 255, 200, 100, "clamped red");
}

TEST(ColourPreview, StyleSheetsFollowTheHighlight) {
  const dj::PreviewStyleSheets sheets = dj::browserPreviewStyleSheets("#1f1f1f");
  EXPECT_EQ(sheets.table, "QTableView {background:#1f1f1f;}");
  EXPECT_EQ(sheets.header,
            "QHeaderView{background: transparent;}QHeaderView::section {background-color: "
            "qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 #1C1A1E) "
            ";padding-right:4px;padding-left:4px;border-bottom:0px solid #1f1f1f;border-top:0px "
            "solid #1f1f1f;border-left:1px solid #1f1f1f;border-right: 1px solid #1f1f1f;  "
            "margin-top:0px;margin-left:2px;margin-right:2px;margin-bottom:0px;color:white;}");
}

TEST(ColourPreview, TableSetUp) {
  QTableView table;
  dj::setupColorPreview(&table);
  QAbstractItemModel* model = table.model();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Title");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Album");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "BPM");
  EXPECT_FALSE(model->data(model->index(1, 1)).isValid());
  EXPECT_EQ(table.selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(table.showGrid());
  EXPECT_TRUE(table.verticalHeader()->isHidden());
  EXPECT_EQ(table.verticalHeader()->defaultSectionSize(),
            QFontMetrics(table.verticalHeader()->font()).height() + 4);
  EXPECT_EQ(table.palette().color(QPalette::Inactive, QPalette::Window), QColor("#1F1F1F"));
  EXPECT_EQ(table.horizontalHeader()->palette().color(QPalette::Dark), QColor(Qt::transparent));
}

// A stored intensity comes back unchanged through the slider.
TEST(ColourPreview, IntensityToSliderRounds) {
  // The exact product of 0.29f and 100 lies slightly below 29, so cutting off the fraction would
  // give 28; rounding gives 29, and 29 / 100.0f is 0.29f again.
  for (float stored : {0.0f, 0.15f, 0.29f, 0.57f, 1.0f}) {
    const int position = dj::intensitySliderPosition(stored);
    EXPECT_EQ(float(position) / 100.0f, stored) << stored;
  }
}

}  // namespace
