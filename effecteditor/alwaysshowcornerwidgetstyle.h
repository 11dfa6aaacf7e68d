#pragma once

#include "effecteditor/proxystyle.h"

namespace dj::audio {

// Keeps a tab widget's top-right corner widget (the page's "+" button) in a
// fixed 24 x 24 square at the widget's top right, also while no tab is
// open; the tab bar ends left of that square.
class AlwaysShowCornerWidgetStyle : public ProxyStyle {
  Q_OBJECT
 public:
  explicit AlwaysShowCornerWidgetStyle(const QString& baseStyleName);

  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override;

  // The corner square of a tab widget `width` pixels wide.
  static QRect cornerSquare(int width) { return QRect(width - 22, 0, 24, 24); }
};

}  // namespace dj::audio
