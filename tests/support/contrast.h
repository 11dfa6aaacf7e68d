#pragma once

// How well text stands out from what is behind it, as the screen shows it:
// the contrast ratio readability guidelines use, 1 for the same luminance,
// 21 for black on white; 4.5 is what body text needs.

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace dj::test {

inline double relativeLuminance(QColor c) {
  const auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(QColor a, QColor b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel in the area against the background
// colour: what the text's darkest or lightest stroke gives.
inline double strongestContrast(const QImage& image, const QRect& area, QColor background) {
  double best = 1.0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
  return best;
}

}  // namespace dj::test
