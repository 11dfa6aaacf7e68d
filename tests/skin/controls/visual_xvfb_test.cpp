// The visuals in a real X window: a level meter's rows as the screen shows
// them, and the album-art disc's clear corners.
#include <gtest/gtest.h>

#include <QTest>

#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/visuals.h"
#include "skin/controls/skinimages.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

namespace {

using namespace dj;

TEST(VisualX, TheMeterShowsItsLevelAndTheDiscItsCorners) {
  test::TestEngine engine;
  test::TestHub hub;
  hub.fillBlack();
  auto* stage = new QWidget(&hub);
  hub.setCentralWidget(stage);
  auto* meter = new view::visual_level_deck1(stage);
  auto* art = new view::album_art_deck1(stage);
  meter->move(20, 20);
  art->move(60, 20);
  hub.resize(240, 200);
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));

  VisualsSource levels;
  levels.levelLeft = {0.5f, 0.0f};
  meter->received_audio_visual_changed(AUDIO_VISUALS, 1, QVariant::fromValue(levels));
  QImage shown;
  const QImage selected = view::SkinImages::load("visuals/2d_equalizer_slider", "_selected.png")
                              .convertToFormat(QImage::Format_ARGB32);
  const QImage normal = view::SkinImages::load("visuals/2d_equalizer_slider", "_normal.png")
                            .convertToFormat(QImage::Format_ARGB32);
  // What the server shows, once it shows the half-full meter.
  const auto matches = [&](const QImage& image, const QImage& picture, int from, int to) {
    for (int y = from; y <= to; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(picture.pixel(x, y)) == 255 && image.pixel(x, y) != picture.pixel(x, y))
          return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] {
    shown = test::onScreen(meter);
    return matches(shown, selected, 41, 81) && matches(shown, normal, 0, 40);
  }));

  // The disc is drawn on a clear ground: the window's black shows in the
  // corners.
  const QImage disc = test::onScreen(art);
  ASSERT_EQ(disc.size(), QSize(140, 140));
  for (QPoint corner : {QPoint(0, 0), QPoint(139, 0), QPoint(0, 139), QPoint(139, 139)})
    EXPECT_EQ(disc.pixel(corner), qRgb(0, 0, 0)) << corner.x() << "," << corner.y();
  EXPECT_NE(disc.pixel(70, 70), qRgb(0, 0, 0));
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("visuals-meter-disc"), hub).isEmpty());
}

}  // namespace
