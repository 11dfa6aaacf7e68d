// The EQ graph as the X server shows it: a 44.1 kHz peak (1 kHz, Q 2,
// +12 dB) drawn at 882 x 300 puts the red curve where the kit's level maps
// through the graph's scale. Screenshot in build/screenshots/.

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QTest>
#include <cmath>

#include "audio/effects/zpfilterprameq.h"
#include "effecteditor/widgets/equalizergraphwidget.h"
#include "tests/support/screenshot.h"

namespace dj::audio {
namespace {

bool tinted(QColor c, int channel) {
  const int v[] = {c.red(), c.green(), c.blue()};
  bool on = v[channel] > 150;
  for (int other = 0; other < 3; ++other)
    if (other != channel) on = on && v[other] < v[channel] - 60;
  return on;
}
enum { Red, Green, Blue };

// The mean row of the pixels of that tint in column x, or -1.
double rowOf(const QImage& image, int x, int channel) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    if (tinted(image.pixelColor(x, y), channel)) sum += y, ++n;
  return n ? sum / n : -1.0;
}

TEST(EqualizerGraphOnScreen, TheCurveLiesWhereTheKitsLevelMaps) {
  ZPFilterPramEQ eq(44100.0f, 2);
  ASSERT_EQ(eq.setEqType(9), 0);
  eq.setParam(0, 1000.0f);
  eq.setParam(1, 2.0f);
  eq.setParam(2, 12.0f);
  QPainterPath path;
  const QVector<QPointF> curve = eq.responseCurve();
  path.moveTo(curve.first());
  for (const QPointF& p : curve) path.lineTo(p);

  EqualizerGraphWidget graph;
  graph.setFixedSize(882, 300);
  graph.setResponse(path, eq.getParam(0));
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  QImage image;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    image = test::onScreen(&graph);
    return rowOf(image, 441, Red) >= 0;
  }));
  test::saveScreenshot("equalizer_graph_peak", image);

  const QRectF window = graph.logicalWindow();
  const float level = graph.largestLevel();
  EXPECT_NEAR(level, 12.0, 0.1);
  EXPECT_EQ(window.top(), -24.0);  // 1.2 x 12 < 24
  auto column = [&](double f) { return int((f - window.left()) * 882.0 / window.width()); };
  auto row = [&](double y) { return (y - window.top()) * 300.0 / window.height(); };
  for (double f : {100.0, 500.0, 1000.0, 2000.0, 5000.0}) {
    SCOPED_TRACE(f);
    const int x = column(f);
    EXPECT_NEAR(rowOf(image, x, Red), row(eq.response(f)), 1.0);
  }
  // The peak above the zero line; blue lines at -M and +M near the left;
  // the green line in the 1 kHz column.
  EXPECT_LT(rowOf(image, column(1000.0), Red), row(0.0));
  int blue[2] = {0, 0};
  for (int y = 0; y < image.height(); ++y)
    if (tinted(image.pixelColor(5, y), Blue)) ++blue[y < row(0.0) ? 0 : 1];
  EXPECT_GT(blue[0], 0);
  EXPECT_GT(blue[1], 0);
  EXPECT_NEAR(rowOf(image, 5, Blue), row(0.0), 2.0) << "symmetric around the zero line";
  EXPECT_NEAR(rowOf(image, column(1000.0), Green), row(0.0), 2.0);
}

}  // namespace
}  // namespace dj::audio
