// The built-in skin's text zones drawn in a real X window.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <memory>

#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/skinfonts.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// The zone's own pixels on a transparent ground.
QImage pixels(QWidget& zone) {
  QImage image(zone.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  zone.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The rows and the bounding box of the ink (any pixel that is not clear).
struct Ink {
  QRect box;
  QList<bool> rows;
};
Ink inkOf(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    bool row = false;
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) continue;
      row = true;
      ink.box |= QRect(x, y, 1, 1);
    }
    ink.rows << row;
  }
  return ink;
}

}  // namespace

// Every label whose text is fixed draws at its design size, with ink, and
// its ink keeps clear of the top and bottom rows (a cut glyph reaches them).
TEST(TextZoneCatalogueX, FixedLabelsDrawInsideTheirZones) {
  view::installSkinFonts();
  test::TestEngine engine;
  test::TestHub hub;
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  QImage sheet(900, 700, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0x12, 0x13, 0x17));
  QPainter painter(&sheet);
  QPoint at(8, 8);
  int labels = 0;
  for (const view::catalogue_entry* entry : view::catalogue_family("skin_textzones")) {
    const QStringList fields = QString(entry->definition).split(';');
    if (fields[3].contains('%') || fields[11] == "1") continue;  // live or transient
    SCOPED_TRACE(entry->name);
    std::unique_ptr<QWidget> zone(entry->create(hub.centralWidget() ? hub.centralWidget() : &hub));
    const QSize design(fields[9].toInt(), fields[10].toInt());
    zone->resize(design);
    zone->show();
    EXPECT_EQ(zone->size(), design);
    const QImage image = pixels(*zone);
    const Ink ink = inkOf(image);
    EXPECT_FALSE(ink.box.isEmpty());
    EXPECT_TRUE(QRect(QPoint(), design).adjusted(0, 1, 0, -1).contains(ink.box))
        << ink.box.top() << ".." << ink.box.bottom() << " of " << design.height();
    if (at.x() + design.width() > sheet.width()) at = QPoint(8, at.y() + 40);
    painter.drawImage(at, image);
    at.rx() += design.width() + 8;
    ++labels;
  }
  painter.end();
  EXPECT_GT(labels, 40);
  test::saveScreenshot("textzone_catalogue_labels", sheet);
}

// "main\nvol" draws two rows of ink with a gap between them.
TEST(TextZoneCatalogueX, MainVolumeDrawsTwoRows) {
  view::installSkinFonts();
  test::TestEngine engine;
  test::TestHub hub;
  hub.show();
  auto* zone = new view::textzone_main_vol(&hub);
  zone->resize(70, 25);
  zone->show();
  const Ink ink = inkOf(pixels(*zone));
  int runs = 0;
  for (qsizetype y = 0; y < ink.rows.size(); ++y)
    if (ink.rows[y] && (y == 0 || !ink.rows[y - 1])) ++runs;
  EXPECT_EQ(runs, 2);
}

// While an error is shown the status line's background is red and the
// line says what is wrong: a blank error sent first (as a device layer
// might) gives way to the one with a message.
TEST(TextZoneCatalogueX, AnErrorShowsOnRed) {
  view::installSkinFonts();
  test::TestEngine engine;
  test::TestHub hub;
  hub.resize(900, 100);
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  auto* zone = new view::textzone_alert(&hub);
  zone->setGeometry(0, 0, 840, 15);
  zone->show();
  const QString message = "No sound output: no device could be opened.";
  hub.received_error(DJErrorEnum(0), 0, QVariant::fromValue(UIDJError{0, QString(), 3, 0}));
  hub.received_error(DJErrorEnum(0), 0, QVariant::fromValue(UIDJError{1, message, 3, 0}));
  EXPECT_EQ(zone->alert_text(), message);
  const QImage shown = zone->grab().toImage();
  test::saveScreenshot("textzone_alert_error", shown);
  bool red = false;
  for (int x = 0; x < shown.width() && !red; ++x)
    red = QColor(shown.pixel(x, shown.height() - 1)) == QColor(Qt::red);
  EXPECT_TRUE(red);
  // The text is drawn: some columns hold pixels that are not the ground.
  int written = 0;
  for (int x = 0; x < shown.width(); ++x) {
    for (int y = 0; y < shown.height(); ++y) {
      if (QColor(shown.pixel(x, y)) != QColor(Qt::red)) {
        ++written;
        break;
      }
    }
  }
  EXPECT_GT(written, 40);
}

// The deck's read-outs hold their widest values, and the macro-effect
// buttons their caption, at the fitted font without going into the marquee:
// a time or tempo that slides to and fro is cut at every moment.
TEST(TextZoneCatalogueX, DeckReadoutsFitWithoutScrolling) {
  view::installSkinFonts();
  test::TestEngine engine;
  test::TestHub hub;
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  auto definitionOf = [](const char* name) {
    for (const view::catalogue_entry* entry : view::catalogue_family("skin_textzones"))
      if (QString(entry->name) == QStringLiteral("dj::view::") + name) return QString(entry->definition);
    return QString();
  };
  const struct {
    QString definition;
    const char* widest;
  } cases[] = {
      {definitionOf("textzone_remaining_time_deck1"), " 0:59:58"},
      {definitionOf("textzone_remaining_time_deck2"), "-9:59:58"},
      {definitionOf("textzone_elapsed_deck1"), " 9:59:58"},
      {definitionOf("textzone_bpm_deck1"), "188.88"},
      {definitionOf("textzone_bpm_deck2"), "-"},
      // The caption the macro-effect toggle builds from its definition.
      {"0;1;1;MacroFx;#c0c0c0;Macro Fx,6,-1,5,50,0,0,0,0,0;1;1;center;37;10;0", "MACROFX"},
  };
  QImage sheet(420, 44, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0x12, 0x13, 0x17));
  QPainter painter(&sheet);
  int x = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widest);
    QStringList fields = c.definition.split(';');
    ASSERT_EQ(fields.size(), 12);
    fields[3] = QString::fromLatin1(c.widest);  // the value as a fixed text, fitted alike
    auto* zone = new view::textzone_view(&hub, fields.join(';'));
    zone->move(x, 4);
    zone->show();
    const QImage image = pixels(*zone);  // a paint: a line too wide joins the marquee
    EXPECT_FALSE(zone->scroll_connected())
        << QFontMetrics(zone->lines()[0].font).horizontalAdvance(c.widest) << " px in "
        << zone->width();
    painter.drawImage(x, 4, image);
    x += zone->width() + 6;
  }
  painter.end();
  test::saveScreenshot("textzone_deck_readouts", sheet);
}
