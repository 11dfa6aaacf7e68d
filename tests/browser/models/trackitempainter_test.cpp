// The drawn cells of the track table, painted on a real window and measured.
#include "browser/models/trackitempainter.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>

#include "library/yplaylistdatabase.h"
#include "tests/support/screenshot.h"

using dj::dbase::TrackItemPainter;

namespace {

const QColor kBackground(0x10, 0x10, 0x10);

// A window that fills itself and lets each painter paint its cell.
class Canvas : public QWidget {
 public:
  std::vector<std::pair<QRect, std::function<void(QPainter*, const QRect&)>>> cells;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.setPen(Qt::white);
    for (const auto& [cell, paint] : cells) paint(&p, cell);
  }
};

QImage grabbed(Canvas& canvas, const char* name) {
  canvas.resize(320, 200);
  canvas.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  const QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
  dj::test::saveScreenshot(name, image);
  return image;
}

bool painted(const QImage& image, int x, int y) { return image.pixelColor(x, y) != kBackground; }

// Whether anything is painted in the columns [from, to) of rows [top, bottom).
bool anyPainted(const QImage& image, int from, int to, int top, int bottom) {
  for (int x = from; x < to; ++x)
    for (int y = top; y < bottom; ++y)
      if (painted(image, x, y)) return true;
  return false;
}

}  // namespace

TEST(TrackItemPainter, StarsMatchIconAndClipping) {
  ASSERT_FALSE(dj::dbase::YPlaylistDatabase::instance()->image(0).isNull());
  const auto stars = [](int value, int maximum) {
    return [=](QPainter* p, const QRect& cell) {
      TrackItemPainter(value, maximum, 0, QString(), Qt::black, QString())
          .paint(p, cell, QPalette(), TrackItemPainter::Stars);
    };
  };
  // A size from an image narrower than one step per star: no stars.
  QTemporaryDir dir;
  const QString tiny = dir.filePath("tiny.png");
  QImage(2, 2, QImage::Format_RGB32).save(tiny);
  Canvas canvas;
  canvas.cells = {
      {QRect(10, 10, 100, 16), stars(3, 5)},
      {QRect(10, 160, 100, 16),
       [&](QPainter* p, const QRect& cell) {
         TrackItemPainter(3, 5, 0, tiny, Qt::black, QString())
             .paint(p, cell, QPalette(), TrackItemPainter::Stars);
       }},
      {QRect(10, 40, 80, 16), stars(7, 5)},   // more than the maximum: clipped
      {QRect(10, 70, 100, 16), stars(3, 0)},  // no maximum: nothing
      {QRect(10, 100, 100, 12),
       [](QPainter* p, const QRect& cell) {
         TrackItemPainter(0, 0, 5, QString(), QColor(), QString())
             .paint(p, cell, QPalette(), TrackItemPainter::MatchIcon);
       }},
      {QRect(10, 130, 100, 12),
       [](QPainter* p, const QRect& cell) {
         TrackItemPainter(0, 0, 6, QString(), QColor(), QString())
             .paint(p, cell, QPalette(), TrackItemPainter::MatchIcon);
       }},
  };
  const QImage image = grabbed(canvas, "trackitempainter_stars");

  // Three stars, 16 pixels apart from the cell's left edge, then nothing.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(painted(image, 10 + 16 * i + 8, 10 + 8)) << i;
  EXPECT_FALSE(anyPainted(image, 10 + 48, 110, 10, 26));
  EXPECT_TRUE(painted(image, 10 + 64 + 8, 40 + 8));       // the fifth star
  EXPECT_FALSE(anyPainted(image, 10 + 80, 140, 40, 56));  // the rest clipped
  EXPECT_FALSE(anyPainted(image, 0, 320, 70, 86));        // no maximum, no stars
  // The full match icon starts at 40 % of the cell's width.
  EXPECT_FALSE(anyPainted(image, 10, 10 + 40, 100, 112));
  EXPECT_TRUE(painted(image, 10 + 40, 100 + 6));
  EXPECT_FALSE(anyPainted(image, 0, 320, 130, 142));  // no such level
  EXPECT_FALSE(anyPainted(image, 0, 320, 160, 176));  // a zero step
}

TEST(TrackItemPainter, GenreSwatchAndPicture) {
  Canvas canvas;
  QImage picture(30, 12, QImage::Format_RGB32);
  picture.fill(Qt::green);
  canvas.cells = {
      {QRect(20, 20, 120, 16),
       [](QPainter* p, const QRect& cell) {
         TrackItemPainter(0, 5, 0, QString(), QColor(Qt::red), "House")
             .paint(p, cell, QPalette(), TrackItemPainter::GenreSwatch);
       }},
      {QRect(20, 60, 100, 20),
       [&](QPainter* p, const QRect& cell) {
         TrackItemPainter(picture).paint(p, cell, QPalette(), TrackItemPainter::Picture);
       }},
  };
  const QImage image = grabbed(canvas, "trackitempainter_swatch");
  const QColor red(Qt::red);
  // The swatch: 10 x 10 from the cell's left edge, 3 pixels below its top.
  EXPECT_EQ(image.pixelColor(20 + 5, 20 + 3), red);
  EXPECT_EQ(image.pixelColor(20 + 5, 20 + 12), red);
  EXPECT_EQ(image.pixelColor(20, 20 + 8), red);
  EXPECT_EQ(image.pixelColor(20 + 9, 20 + 8), red);
  EXPECT_FALSE(painted(image, 20 + 5, 20 + 2));
  EXPECT_FALSE(painted(image, 20 + 5, 20 + 13));
  EXPECT_FALSE(painted(image, 20 + 10, 20 + 8));
  // The text from 15 pixels right of the cell's left edge.
  EXPECT_FALSE(anyPainted(image, 20 + 10, 20 + 15, 20, 36));
  EXPECT_TRUE(anyPainted(image, 20 + 15, 20 + 22, 20, 36));
  // The picture at the cell's top-left corner.
  EXPECT_EQ(image.pixelColor(20, 60), QColor(Qt::green));
  EXPECT_EQ(image.pixelColor(20 + 29, 60 + 11), QColor(Qt::green));
  EXPECT_FALSE(painted(image, 20 + 30, 60));
  EXPECT_EQ(TrackItemPainter(QImage()).sizeHint(), QSize(20, 20));
  EXPECT_EQ(TrackItemPainter(3, 5, 0, QString(), QColor(), QString()).sizeHint(), QSize(80, 80));
}
