// The compiled resources hold exactly the files of the art table, at its
// sizes, and the drawings are legible: every button's glyph stands out from
// its body, its selected and hover pictures differ from the normal one, and
// every knob's pointer sweeps from -135 to +135 degrees.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "skin/controls/skinfonts.h"
#include "skinart.h"
#include "tests/support/screenshot.h"

namespace {

using dj::art::ArtRow;

// Holds the compiled-in pictures against the art table and measures their pixels. table() reads
// the rows from the source tree, baseOf() gives the path stem that a row's files share, and
// resource() loads a picture in one common pixel format. The tests go from presence and size to
// glyph contrast, differences between states and pointer angles. The last one draws the table's
// pictures on one sheet and saves it for a person to look at.
QVector<ArtRow> table() {
  QVector<ArtRow> rows;
  QString error;
  EXPECT_TRUE(dj::art::readArtTable(
      qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/" ORVATO_ART_TABLE, &rows, &error))
      << qPrintable(error);
  return rows;
}

QImage resource(const QString& path) {
  // The common format makes pixel values of two pictures comparable. A path that is not in the
  // resources gives a null image rather than an error.
  return QImage(":/" + path).convertToFormat(QImage::Format_ARGB32);
}

// WCAG relative luminance of an opaque colour.
double luminance(QRgb rgb) {
  auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so white comes out as 1 and black as 0.
  return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// The order of the arguments does not matter. The ratio runs from 1 for equal luminances to 1.05 /
// 0.05 = 21 for white on black.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

QString baseOf(const ArtRow& row) {
  // Outside the skin folder the first character of the name is dropped before the callers put ":/"
  // in front.
  return row.inSkinFolder() ? QString(dj::art::kSkinFolder) + row.name : row.name.mid(1);
}

TEST(SkinArt, EveryFileOfTheTableIsInTheResourcesAtItsSize) {
  const QVector<ArtRow> rows = table();
  ASSERT_FALSE(rows.isEmpty());
  int skinFiles = 0;
  for (const ArtRow& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    for (const ArtRow::File& file : row.files()) {
      const QImage image = resource(file.path);
      ASSERT_FALSE(image.isNull()) << file.path.toStdString();
      EXPECT_EQ(image.size(), row.size) << file.path.toStdString();
      if (row.inSkinFolder()) ++skinFiles;
    }
    // A state that is present is behaviour: nothing beyond the table's.
    for (const dj::art::StateSuffix& s : dj::art::stateSuffixes()) {
      if (!row.states.contains(s.state)) {
        EXPECT_FALSE(QFile::exists(":/" + baseOf(row) + s.suffix)) << s.suffix;
      }
    }
    // A row without frames must not have even a first one, _01; a row of 29 frames must stop
    // there, so _30 is looked for.
    const QString beyond = row.frames == 0 ? "_01.png" : QString("_%1.png").arg(row.frames + 1);
    EXPECT_FALSE(QFile::exists(":/" + baseOf(row) + beyond));
  }
  int compiled = 0;
  // Counts from the other side: every file of the table was found above, so a larger number here
  // means a picture that no row accounts for.
  QDirIterator it(":/ResSkin", QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++compiled;
  }
  EXPECT_EQ(compiled, skinFiles);
}

TEST(SkinArt, TheCataloguesSetsAreThere) {
  // A few names the views rely on, spelled as they spell them.
  const struct {
    const char* path;
    int width, height;
  } cases[] = {
      {"buttons/2d_track_play_selected.png", 76, 75},
      {"buttons/2d_track_fx_2_selected_pressed.png", 37, 37},
      {"buttons/2d_arranger_sequence_beat_custom.png", 16, 16},
      {"master_pot/2d_master_potentiometer_07.png", 74, 67},
      {"eq_pot/2d_equalizer_potentiometer_center_29.png", 40, 36},
      {"misc/2d_track_loop_lenght_icon.png", 26, 16},
      {"misc/2d_song_bmp_bg.png", 105, 48},
      {"misc/2d_effects_potentiometer_left_00.png", 50, 46},
      {"wheel2/2d_track_wheel_position_mask.png", 174, 174},
      {"misc/d2_track_rhythm_cue.png", 7, 38},
      {"misc/2d_song_beat_arrow_blue.png", 7, 3},
  };
  for (const auto& c : cases) {
    const QImage image(QString(":/") + dj::art::kSkinFolder + c.path);
    EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.path;
  }
  // Not drawn: the rhythm and arrow masks, fader hover and pressed pictures
  // and the platter cover.
  for (const char* missing :
       {"misc/d2_track_rhythm_mask.png", "misc/2d_song_beat_arrow_blue_mask.png",
        "sliders/2d_level_slider_thumb_hover.png", "sliders/2d_level_slider_thumb_pressed.png",
        "wheel2/2d_track_wheel_cover.png", "buttons/2d_song_bpm_divide_hover.png"})
    EXPECT_FALSE(QFile::exists(QString(":/") + dj::art::kSkinFolder + missing)) << missing;
  EXPECT_EQ(QImage(":/sampler/checkbox_selected_settings.png").size(), QSize(15, 15));
  EXPECT_EQ(QImage(":/closeDialog/res/btn_disabled.png").size(), QSize(75, 23));
  // The library tree's style sheet.
  for (const char* tree :
       {":/sampler/arrow_closed.png", ":/sampler/arrow_open.png", ":/sampler/header_bgnd.png",
        ":/sampler/h_scroll_bgnd.png", ":/sampler/h_scroll_thumb.png"})
    EXPECT_FALSE(QImage(tree).isNull()) << tree;
}

TEST(SkinArt, ButtonsAreLegible) {
  int measured = 0;
  for (const ArtRow& row : table()) {
    if (row.family != "button") continue;
    SCOPED_TRACE(row.name.toStdString());
    const QString base = baseOf(row);
    const QImage normal = resource(base + "_normal.png");
    ASSERT_FALSE(normal.isNull());
    if (row.content != "-") {
      // The body is most of the picture, the glyph its brightest ink.
      QVector<double> body;
      double glyph = 0;
      for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) {
          const QRgb px = normal.pixel(x, y);
          // A translucent pixel's stored colour is not the colour seen on screen, and luminance()
          // expects an opaque one.
          if (qAlpha(px) != 255) continue;
          const double l = luminance(px);
          body.push_back(l);
          glyph = std::max(glyph, l);
        }
      ASSERT_FALSE(body.isEmpty());
      // The median stands for the body as long as the glyph covers less than half of the opaque
      // pixels. nth_element puts just that middle value in place. With a body of 0.02 the glyph
      // must reach 4.5 * 0.07 - 0.05 = 0.265.
      std::nth_element(body.begin(), body.begin() + body.size() / 2, body.end());
      EXPECT_GE(contrast(glyph, body[body.size() / 2]), 4.5);
      ++measured;
    }
    // Gives the share of pixels, from 0 to 1, that are not exactly equal to the normal picture's.
    // On a 20x20 button the 0.15 asked of the selected state is 60 pixels, while for hover a
    // single pixel is enough.
    auto differing = [&](const QString& state) {
      const QImage other = resource(base + "_" + state + ".png");
      int count = 0;
      for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) count += normal.pixel(x, y) != other.pixel(x, y);
      return double(count) / (normal.width() * normal.height());
    };
    if (row.states.contains("selected")) {
      EXPECT_GE(differing("selected"), 0.15);
    }
    if (row.states.contains("hover")) {
      EXPECT_GT(differing("hover"), 0.0);
    }
  }
  // Pins the number of buttons measured, so the test cannot pass by skipping rows. It has to
  // follow the table when button rows are added or removed.
  EXPECT_EQ(measured, 70);  // 72 sets, two of which carry their captions as text zones
}

// The angle, clockwise from 12 o'clock, of the brightest pixels on a circle
// through the pointer (the mean over those within 5 % of the brightest).
double pointerAngle(const QImage& frame) {
  const double cx = frame.width() / 2.0;
  const double cy = frame.height() / 2.0;
  // For a 40x36 frame the circle lies 0.22 * 36 = 7.92 pixels from the centre.
  const double r = 0.22 * std::min(frame.width(), frame.height());
  QMap<QPair<int, int>, double> ring;  // pixel -> luminance
  // Quarter-degree steps are far shorter than a pixel at this radius, so the walk leaves no gaps.
  // The map keeps each pixel once, so it weighs the same in the mean however many steps fall on
  // it.
  for (int i = 0; i < 1440; ++i) {
    const double a = (i / 4.0) * M_PI / 180;
    const int x = int(std::floor(cx + r * std::sin(a)));
    const int y = int(std::floor(cy - r * std::cos(a)));
    ring.insert({x, y}, luminance(frame.pixel(x, y)));
  }
  // A QMap iterator dereferences to the value, so this finds the greatest luminance and not the
  // greatest position.
  const double brightest = *std::max_element(ring.begin(), ring.end());
  double sx = 0, sy = 0;
  for (auto it = ring.begin(); it != ring.end(); ++it) {
    if (it.value() < 0.95 * brightest) continue;
    // Directions are taken from pixel centres, with y turned to point up. Adding unit vectors
    // instead of averaging angles avoids the jump between -180 and +180 degrees.
    const double dx = it.key().first + 0.5 - cx;
    const double dy = cy - (it.key().second + 0.5);
    const double length = std::hypot(dx, dy);
    sx += dx / length, sy += dy / length;
  }
  // With x as the first argument the angle starts at 12 o'clock and grows clockwise: (0, 1) gives
  // 0, (1, 0) gives 90 and a pointer to the lower left gives -135.
  return std::atan2(sx, sy) * 180 / M_PI;
}

TEST(SkinArt, KnobPointersSweep270Degrees) {
  int strips = 0;
  for (const ArtRow& row : table()) {
    if (row.frames == 0) continue;
    SCOPED_TRACE(row.name.toStdString());
    ++strips;
    EXPECT_EQ(row.frames, 29);
    QVector<double> angles;
    for (const ArtRow::File& file : row.files()) angles << pointerAngle(resource(file.path));
    // The sweep checked below looks at the two end frames alone; this catches frames that are
    // swapped or repeated between them.
    for (int i = 1; i < angles.size(); ++i)
      EXPECT_GT(angles[i], angles[i - 1]) << "frame " << i + 1;
    EXPECT_NEAR(angles.last() - angles.first(), 270.0, 10.0);
    EXPECT_NEAR(angles.first(), -135.0, 5.0);
  }
  EXPECT_EQ(strips, 4);
}

TEST(SkinArt, ContactSheetShowsEveryImageWithItsName) {
  dj::view::installSkinFonts();
  struct Cell {
    QImage image;
    QString name;
  };
  QVector<Cell> cells;
  for (const ArtRow& row : table())
    for (const ArtRow::File& file : row.files())
      cells.push_back({QImage(":/" + file.path),
                       QString(file.path).remove(dj::art::kSkinFolder).remove(".png")});

  const int columns = 8, cellWidth = 200, maxImage = 180, caption = 14;
  QFont font("DejaVu Sans");
  font.setPixelSize(9);
  const QFontMetrics metrics(font);
  QVector<int> rowHeights;
  // The sheet's height must be known before the image is made, so this pass measures each row by
  // its tallest picture. boundedTo() keeps small pictures from being scaled up. A row whose
  // tallest picture is 174 high takes 174 + 14 + 10 = 198 pixels.
  for (int i = 0; i < cells.size(); i += columns) {
    int h = 0;
    for (int j = i; j < std::min<int>(i + columns, cells.size()); ++j)
      h = std::max(h, cells[j]
                          .image
                          .scaled(QSize(maxImage, maxImage).boundedTo(cells[j].image.size()),
                                  Qt::KeepAspectRatio)
                          .height());
    rowHeights << h + caption + 10;
  }
  int height = 0;
  for (int h : rowHeights) height += h;
  QImage sheet(columns * cellWidth, height, QImage::Format_RGB32);
  sheet.fill(QColor(0x10, 0x11, 0x14));
  QPainter p(&sheet);
  p.setFont(font);
  int y = 0;
  for (int i = 0; i < cells.size(); ++i) {
    const int column = i % columns;
    // At the first cell of a new row, y moves down by the height of the row just finished: cell 8
    // adds rowHeights[0].
    if (i > 0 && column == 0) y += rowHeights[i / columns - 1];
    const Cell& cell = cells[i];
    QImage image = cell.image;
    if (image.width() > maxImage || image.height() > maxImage)
      image = image.scaled(maxImage, maxImage, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int x = column * cellWidth;
    p.drawImage(x + (cellWidth - image.width()) / 2, y + 5, image);
    p.setPen(QColor(0x90, 0x94, 0x9c));
    p.drawText(QRect(x + 2, y + 5 + image.height() + 2, cellWidth - 4, caption),
               Qt::AlignHCenter | Qt::AlignTop,
               metrics.elidedText(cell.name, Qt::ElideLeft, cellWidth - 4));
  }
  // Painting must have ended before the sheet is saved.
  p.end();
  const QString path = dj::test::screenshotDir() + "/skin-art.png";
  ASSERT_TRUE(sheet.save(path));
  EXPECT_EQ(QImage(path).size(), sheet.size());
}

}  // namespace
