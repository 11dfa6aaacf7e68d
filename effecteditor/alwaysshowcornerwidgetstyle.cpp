/*
 * Overrides the base style's tab widget geometry so that the corner widget gets its fixed square
 * and the tab bar stops before it.
 */
#include "effecteditor/alwaysshowcornerwidgetstyle.h"

#include <QWidget>
#include <algorithm>

namespace dj::audio {

AlwaysShowCornerWidgetStyle::AlwaysShowCornerWidgetStyle(const QString& baseStyleName)
    : ProxyStyle(baseStyleName) {}

QRect AlwaysShowCornerWidgetStyle::subElementRect(SubElement element, const QStyleOption* option,
                                                  const QWidget* widget) const {
  QRect rect = ProxyStyle::subElementRect(element, option, widget);
  if (!widget) return rect;
  const QRect corner = cornerSquare(widget->width());
  if (element == SE_TabWidgetRightCorner) return corner;
  // The tab bar keeps its own height and ends where the square begins.
  if (element == SE_TabWidgetTabBar && rect.right() >= corner.left())
    rect.setRight(std::max(rect.left(), corner.left() - 1));
  return rect;
}

}  // namespace dj::audio
