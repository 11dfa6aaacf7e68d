#pragma once

#include <QProxyStyle>
#include <QString>

// A style that forwards everything to the style of that name; an unknown
// name forwards to the application's style.
class ProxyStyle : public QProxyStyle {
  Q_OBJECT
 public:
  explicit ProxyStyle(const QString& baseStyleName);
};
