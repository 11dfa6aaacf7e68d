/*
 * Converts between the text of XML attributes and the numbers, sizes, points, rectangles and
 * channels of the records. Numbers read here pass through one parser that clamps them, and the
 * size, point and rectangle readers are built on it. Each of these three readers has a value for a
 * missing child that the matching writer declines to write, so an absent child stays absent after
 * a load and a save.
 */
#include "skin/model/childforms.h"

#include <QDomDocument>
#include <QDomElement>
#include <algorithm>

namespace dj::model {

namespace {

// Takes 64 bits so that a sum or a large number is cut to the range instead of overflowing an int
// first.
int clamped(qint64 value) { return int(std::clamp<qint64>(value, -kNumberLimit, kNumberLimit)); }

// A coordinate: "+N" (every '+' removed) is relative to `own`.
int read_coordinate(const QString& text, int own) {
  // With own = 100, "+20" gives 120 and "+-5" gives 95, while a plain "-5" is the absolute value
  // -5.
  if (!text.isEmpty() && text.front() == u'+') {
    QString rest = text;
    rest.remove(u'+');
    return clamped(qint64(own) + read_number(rest));
  }
  return read_number(text);
}

}  // namespace

int read_number(const QString& text) {
  bool ok = false;
  // Parsing as 64 bits lets 3000000000 end at 100000; parsed as an int it would fail and read as
  // 0.
  const qint64 value = text.toLongLong(&ok, 10);
  return ok ? clamped(value) : 0;
}

int read_number(const QDomElement& element, const QString& attribute) {
  return read_number(element.attribute(attribute));
}

QSize read_size(const QDomElement& element, const QString& name) {
  const QDomElement child = element.firstChildElement(name);
  if (child.isNull()) return {-1, -1};
  return {read_number(child, QStringLiteral("width")),
          read_number(child, QStringLiteral("height"))};
}

void write_size(QDomDocument& document, QDomElement& element, const QString& name, int width,
                int height) {
  if (width <= 0 || height <= 0) return;
  QDomElement child = document.createElement(name);
  child.setAttribute(QStringLiteral("width"), QString::number(width));
  child.setAttribute(QStringLiteral("height"), QString::number(height));
  element.appendChild(child);
}

QPoint read_point(const QDomElement& element, const QString& name, QPoint relativeTo) {
  const QDomElement child = element.firstChildElement(name);
  if (child.isNull()) return kNoPoint;
  return {read_coordinate(child.attribute(QStringLiteral("x")), relativeTo.x()),
          read_coordinate(child.attribute(QStringLiteral("y")), relativeTo.y())};
}

void write_point(QDomDocument& document, QDomElement& element, const QString& name, int x, int y) {
  // One negative coordinate drops the whole point. A position read as "+N" is written as the plain
  // sum, no longer relative.
  if (x < 0 || y < 0) return;
  QDomElement child = document.createElement(name);
  child.setAttribute(QStringLiteral("x"), QString::number(x));
  child.setAttribute(QStringLiteral("y"), QString::number(y));
  element.appendChild(child);
}

QRect read_rect(const QDomElement& element, const QString& name) {
  const QDomElement child = element.firstChildElement(name);
  if (child.isNull()) return {};
  return {read_number(child, QStringLiteral("x")), read_number(child, QStringLiteral("y")),
          read_number(child, QStringLiteral("width")),
          read_number(child, QStringLiteral("height"))};
}

void write_rect(QDomDocument& document, QDomElement& element, const QString& name,
                const QRect& rect) {
  // A rectangle with a width or height below 1 is not valid in Qt and is left out.
  if (!rect.isValid()) return;
  QDomElement child = document.createElement(name);
  child.setAttribute(QStringLiteral("x"), QString::number(rect.left()));
  child.setAttribute(QStringLiteral("y"), QString::number(rect.top()));
  child.setAttribute(QStringLiteral("width"), QString::number(rect.width()));
  child.setAttribute(QStringLiteral("height"), QString::number(rect.height()));
  element.appendChild(child);
}

int read_channel(const QDomElement& element) {
  QString text = element.attribute(QStringLiteral("chann"));
  if (text.isEmpty()) text = element.attribute(QStringLiteral("chan"));
  if (text == QLatin1String("default")) return 0;
  if (text == QLatin1String("active")) return -1;
  // Any other word is not a number and so gives 0, the same as "default".
  return read_number(text);
}

QString channel_text(int channel) {
  if (channel == -1) return QStringLiteral("active");
  if (channel == 0) return QStringLiteral("default");
  return QString::number(channel);
}

}  // namespace dj::model
