// The parametric EQ's response curve as the graph gets it, and the graph's
// scale, lines and caption drawn offscreen.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>
#include <cmath>
#include <limits>
#include <vector>

#include "audio/effects/zpfilterprameq.h"
#include "effecteditor/widgets/equalizergraphwidget.h"

namespace dj::audio {
namespace {

// Checks the response curve against the filter's own response(), then gives hand-made curves to
// the graph and inspects its logical window and a grabbed image. pathOf builds the path that
// setResponse takes, and countTinted tells whether a line of some colour was drawn, not where.
// Levels are negative for a boost and positive for a cut throughout.
QPainterPath pathOf(const std::vector<QPointF>& points) {
  QPainterPath path;
  for (size_t i = 0; i < points.size(); ++i)
    i == 0 ? path.moveTo(points[i]) : path.lineTo(points[i]);
  return path;
}

// Pixels where one channel stands out: a line of that colour, also where
// antialiasing blends it half with the white background.
int countTinted(const QImage& image, int channel) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int v[] = {c.red(), c.green(), c.blue()};
      // White fails because no channel is 60 below another. Pure red blended half with white is
      // about (255, 127, 127), and 127 < 195, so it counts.
      bool tinted = v[channel] > 150;
      for (int other = 0; other < 3; ++other)
        if (other != channel) tinted = tinted && v[other] < v[channel] - 60;
      n += tinted;
    }
  return n;
}
// The values index v in countTinted, so they must keep its red, green, blue order.
enum { Red, Green, Blue };

TEST(EqualizerCurve, PointsEveryTenHertzAreTheKitsLevelsFlooredAt120) {
  for (float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    ZPFilterPramEQ eq(rate, 2);
    ASSERT_EQ(eq.setEqType(9), 0);
    eq.setParam(0, 1000.0f);
    eq.setParam(1, 2.0f);
    eq.setParam(2, 12.0f);
    const QVector<QPointF> curve = eq.responseCurve();
    ASSERT_FALSE(curve.isEmpty());
    EXPECT_EQ(curve.first().x(), 1.0);
    // The last step below half the rate: 1 + 10 x 2204 = 22041, as 22051 would pass 22050; at 48
    // kHz 24001 would pass 24000.
    EXPECT_EQ(curve.last().x(), rate == 44100.0f ? 22041.0 : 23991.0);
    for (int i = 0; i < curve.size(); ++i) {
      ASSERT_EQ(curve[i].x(), 1.0 + 10.0 * i);
      ASSERT_NEAR(curve[i].y(), eq.response(curve[i].x()), 1e-4);
    }
    // The peak: a boost of 12 dB, above the zero line (negative y).
    EXPECT_NEAR(eq.response(1001.0), -12.0, 0.05);
  }
  // A notch on a sampled frequency: finite, at most 120.
  ZPFilterPramEQ notch(44100.0f, 2);
  ASSERT_EQ(notch.setEqType(10), 0);
  // 1001 = 1 + 10 x 100, so point 100 falls exactly on the centre, where the cut is deepest.
  notch.setParam(0, 1001.0f);
  notch.setParam(1, 2.0f);
  double highest = 0.0;
  for (const QPointF& p : notch.responseCurve()) {
    ASSERT_TRUE(std::isfinite(p.y()));
    highest = std::max(highest, p.y());
  }
  EXPECT_GT(highest, 60.0);
  EXPECT_LE(highest, 120.0);
}

TEST(EqualizerGraph, ScaleLinesAndCaption) {
  struct Case {
    const char* name;
    std::vector<QPointF> points;
    float centre;
    // Left, top, width, height. The half height is 1.2 times the largest level but at least 24: 10
    // dB gives 12, so 24; 30 dB gives 36, so -36 to 36. A flat curve gets -1 to 1.
    QRectF window;
    // Blue needs a level other than zero; green needs that and a centre above 0.
    bool blue, green;
  } cases[] = {
      {"10 dB boost", {{1, 0}, {1000, -10}, {20001, 0}}, 1000, {1, -24, 20000, 48}, true, true},
      {"30 dB boost", {{1, 0}, {1000, -30}, {20001, 0}}, 1000, {1, -36, 20000, 72}, true, true},
      {"cut only", {{1, 0}, {1000, 8}, {20001, 0}}, 1000, {1, -24, 20000, 48}, true, true},
      {"no centre", {{1, 0}, {1000, -10}, {20001, 0}}, 0, {1, -24, 20000, 48}, true, false},
      {"negative centre", {{1, 0}, {1000, -10}, {20001, 0}}, -5, {1, -24, 20000, 48}, true, false},
      {"flat", {{1, 0}, {20001, 0}}, 1000, {1, -1, 20000, 2}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EqualizerGraphWidget graph;
    graph.resize(882, 300);
    graph.setResponse(pathOf(c.points), c.centre);
    EXPECT_EQ(graph.logicalWindow(), c.window);
    // grab() renders the widget without showing it.
    const QImage image = graph.grab().toImage();
    EXPECT_EQ(countTinted(image, Blue) > 0, c.blue);
    EXPECT_EQ(countTinted(image, Green) > 0, c.green);
    EXPECT_GT(countTinted(image, Red), 0) << "the curve";
  }
  EXPECT_TRUE(EqualizerGraphWidget::caption(12.0f).endsWith("+/-12.00 dB"));
  EXPECT_EQ(EqualizerGraphWidget::caption(12.0f),
            "green line represents Fc blue lines mean +/-12.00 dB");
}

TEST(EqualizerGraph, WithoutACurveOnlyTheBackground) {
  // No point at all, and a lone moveTo, which QPainterPath also counts as empty. The centre is
  // valid, so a missing green line is due to the missing curve.
  for (const std::vector<QPointF>& points :
       {std::vector<QPointF>{}, std::vector<QPointF>{{1000, -6}}}) {
    EqualizerGraphWidget graph;
    graph.resize(200, 100);
    graph.setResponse(pathOf(points), 1000);
    EXPECT_TRUE(graph.logicalWindow().isEmpty());
    const QImage image = graph.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(countTinted(image, Red) + countTinted(image, Green) + countTinted(image, Blue), 0);
    // The tint counts overlook grey and black, so each pixel is compared with white.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white));
  }
}

}  // namespace
}  // namespace dj::audio
