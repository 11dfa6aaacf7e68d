#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QDomDocument;
class QDomElement;

// The forms in which a skin file writes numbers, sizes, points and
// rectangles. A size, point or rectangle is a child element named after the
// attribute it holds; readers take the first child of that name, writers
// append a new one.
namespace dj::model {

// Every number read from a file is held to this range, so sums such as
// x + width - 1 stay far from overflow.
inline constexpr int kNumberLimit = 100000;

// Base 10; text that is not a number reads as 0.
int read_number(const QString& text);
// The attribute's number (0 when missing).
int read_number(const QDomElement& element, const QString& attribute);

// {"width", "height"}; (-1, -1) without the child, 0 for a missing value.
QSize read_size(const QDomElement& element, const QString& name);
// Appended only when both are greater than 0.
void write_size(QDomDocument& document, QDomElement& element, const QString& name, int width,
                int height);

// {"x", "y"}; (-1, -1) without the child. A coordinate written "+N" is N
// pixels from `relativeTo` (the record's own position at the time of reading).
QPoint read_point(const QDomElement& element, const QString& name, QPoint relativeTo);
// Appended only when both are 0 or more.
void write_point(QDomDocument& document, QDomElement& element, const QString& name, int x, int y);

// {"x", "y", "width", "height"}; the null rectangle without the child.
QRect read_rect(const QDomElement& element, const QString& name);
// Appended only when the rectangle is valid.
void write_rect(QDomDocument& document, QDomElement& element, const QString& name,
                const QRect& rect);

// Channels: "default" 0, "active" -1 (exact case), else a number. Read from
// "chann", or from "chan" when "chann" is empty or missing.
int read_channel(const QDomElement& element);
QString channel_text(int channel);

// A point that names no picture.
inline constexpr QPoint kNoPoint{-1, -1};
inline bool point_present(QPoint point) { return point.x() >= 0 && point.y() >= 0; }

}  // namespace dj::model
