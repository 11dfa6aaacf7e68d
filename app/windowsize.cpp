/*
 * Works out the main window's size and position from plain values and presizes its backing store;
 * no state is kept between calls.
 */
#include "app/windowsize.h"

#include <QBackingStore>
#include <QStringList>
#include <QWidget>

namespace dj::main {

std::optional<QSize> stored_window_size(const QString& resolution, const QSize& desktop,
                                        const QSize& available) {
  if (resolution.isNull()) return std::nullopt;
  const QStringList parts = resolution.split('*');
  if (parts.size() < 2) return std::nullopt;
  const int width = parts[0].toInt();
  const int height = parts[1].toInt();
  if (width == desktop.width() && height == desktop.height()) return std::nullopt;
  // Each side is clipped alone: 3000*500 in an available 1920 by 1040 gives 1920 by 500.
  return QSize(width < available.width() ? width : available.width(),
               height < available.height() ? height : available.height());
}

QPoint centred_position(const QRect& frame, const QRect& area) {
  // right() and bottom() are inclusive: in a 1000 by 800 area at 0,0 the centre is 499,399, which
  // puts a 100 by 50 frame at 450,375.
  const QPoint centre((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
  QRect placed = frame;
  placed.moveCenter(centre);
  return placed.topLeft();
}

void size_backing_store_for(QWidget* window, const QSize& screen) {
  if (!window || !window->isWindow() || screen.isEmpty()) return;
  if (QBackingStore* store = window->backingStore()) store->resize(screen);
}

}  // namespace dj::main
