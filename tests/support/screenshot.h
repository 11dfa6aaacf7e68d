#pragma once

// Rendering tests write what they drew to <build>/screenshots/<name>.png, so
// a person can open the pictures and look at them as a DJ would.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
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

// What the X server shows of the widget, read back from the screen (not the
// widget's own rendering), as 32-bit ARGB.
inline QImage onScreen(QWidget* widget) {
  const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
  return widget->screen()
      ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

// The whole screen as the X server shows it: window manager's frames, menus
// and every top level included.
inline QString saveScreenScreenshot(const QString& name) {
  return saveScreenshot(name, QGuiApplication::primaryScreen()->grabWindow(0).toImage());
}

}  // namespace dj::test
