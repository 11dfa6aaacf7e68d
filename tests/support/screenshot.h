#pragma once

// Rendering tests write what they drew to <build>/screenshots/<name>.png, so
// a person can open the pictures and look at them as a DJ would.

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace dj::test {

// The folder the screenshots go to (made on first use).
inline QString screenshotDir() {
  QString build = qEnvironmentVariable("ORVATO_BINARY_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  const QString dir = build + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

// Writes image as <name>.png; returns the path, or empty when it failed.
inline QString saveScreenshot(const QString& name, const QImage& image) {
  const QString path = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
  return image.save(path, "PNG") ? path : QString();
}

// The widget's own pixels, as it paints them.
inline QString saveScreenshot(const QString& name, QWidget& widget) {
  return saveScreenshot(name, widget.grab().toImage());
}

}  // namespace dj::test
