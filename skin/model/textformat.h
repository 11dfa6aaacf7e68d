#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

namespace dj::model {

// How one line of a text zone is written and drawn. A plain record; its
// text, font and colour are implicitly shared, so copies are cheap.
struct text_format {
  QString format;  // the template, with its "%" codes
  QFont font;
  QColor color;        // invalid: the zone's default pen
  int align = 2;       // 0 left, 1 right, 2 center
  bool scroll = true;  // a line wider than the zone scrolls
  bool resetcounter = true;
  bool capslock = false;
  // A button caption's placement in a skin description; text zones ignore
  // these.
  int dx = 0;
  int dy = 0;
  int width = 0;
};

// A zone's lines: implicitly shared, copied on the first write.
using text_formats = QVector<text_format>;

// "left" 0, "right" 1, "center" 2 (case-sensitive); fallback otherwise.
inline int text_align_from_name(const QString& name, int fallback = 2) {
  if (name == QLatin1String("left")) return 0;
  if (name == QLatin1String("right")) return 1;
  if (name == QLatin1String("center")) return 2;
  return fallback;
}

}  // namespace dj::model
