/*
 * Paints the skin's bitmaps with QPainter, one image per call, from a table row and one of that
 * row's files. drawArt is the way in: it makes a transparent canvas of the row's size, turns the
 * file's state into flags and the row's colour name into a QColor, then picks one branch by the
 * family string. The helpers paint on the painter they are handed and leave its pen and brush
 * changed, except drawGlyph, which saves and restores it. Text is the one thing that can fail:
 * drawLabel's false travels up with a message in *error, and drawArt then returns a null image. A
 * family that matches no branch yields a fully transparent image without an error.
 */
#include "skinart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dj::art {

namespace {

// The skin's palette: a dark, high-contrast surface with one colour per
// function and per deck.
const QColor kSkin(0x10, 0x11, 0x14);
// The two ends of the body gradient, top to bottom. drawBody swaps them for a pressed button, so
// changing one alters both the raised and the pushed-in look.
const QColor kBodyTop(0x2a, 0x2c, 0x33);
const QColor kBodyBottom(0x1b, 0x1c, 0x21);
const QColor kBorder(0x3a, 0x3d, 0x46);
const QColor kBorderHover(0x60, 0x65, 0x72);
const QColor kGlyph(0xc8, 0xcc, 0xd4);
const QColor kGlyphHover(0xee, 0xf0, 0xf4);
const QColor kSlot(0x0a, 0x0b, 0x0d);
// Shared by the knob's background arc and the unlit meter segments, so a change here shows in
// both.
const QColor kUnlit(0x22, 0x24, 0x2a);
const QColor kMeterGreen(0x2e, 0xd1, 0x58);
const QColor kMeterYellow(0xf5, 0xdc, 0x28);
const QColor kMeterRed(0xf0, 0x32, 0x3c);

// A name missing from the table gets the accent colour, so a wrong colour name in a row still
// draws and raises no error here.
QColor functionColour(const QString& name) {
  return functionColours().value(name, functionColours().value("accent"));
}

// Straight-line blend of each channel, alpha included: t = 0 gives a and t = 1 gives b. For
// example a channel of 27 mixed with black at 0.35 becomes 27 * 0.65, about 18. t is not clamped,
// so callers must keep it within 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
      float(a.blueF() * (1 - t) + b.blueF() * t), float(a.alphaF() * (1 - t) + b.alphaF() * t));
}

// A new QImage holds undefined pixels, so the fill is needed before painting; what a family leaves
// untouched stays see-through.
QImage blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// ---- Text ------------------------------------------------------------------

constexpr int kSmallestLabelPx = 6;

// The size is in pixels, not points, so labels do not grow with the screen's dpi. Without hinting
// the outlines are not snapped to the pixel grid, which keeps the measured ink close to
// proportional to the size.
QFont labelFont(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(pixelSize);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The largest label font, at most maxPx and at least 6 px, whose ink fits the
// box; an empty optional font (pixel size 0) when even 6 px does not fit.
bool fitLabel(const QString& text, const QRectF& box, int maxPx, QFont* font) {
  // The start is raised to 6, so a smaller maxPx still gets one try: a 9 px high badge asks for
  // int(5.4) = 5 and is tried at 6.
  for (int px = std::max(maxPx, kSmallestLabelPx); px >= kSmallestLabelPx; --px) {
    const QFont candidate = labelFont(px);
    // The tight rectangle measures the ink itself. The advance width and line height include empty
    // space and would reject sizes that do fit.
    const QRectF ink = QFontMetricsF(candidate).tightBoundingRect(text);
    if (ink.width() <= box.width() && ink.height() <= box.height()) {
      *font = candidate;
      return true;
    }
  }
  // *font is left as the caller passed it, so the return value is what tells whether a size was
  // found.
  return false;
}

// Fits the text with fitLabel, then paints it centred in the box. *error is written on failure
// alone and must point to a string; nothing has been painted at that point.
bool drawLabel(QPainter& p, const QString& text, const QRectF& box, int maxPx, const QColor& colour,
               QString* error) {
  QFont font;
  if (!fitLabel(text, box, maxPx, &font)) {
    *error = QStringLiteral("label \"%1\" does not fit %2x%3 at %4 px")
                 .arg(text)
                 .arg(box.width())
                 .arg(box.height())
                 .arg(kSmallestLabelPx);
    return false;
  }
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
  // Centre the ink, not the advance box, and keep the baseline on a pixel.
  const double x = box.center().x() - ink.width() / 2 - ink.left();
  // ink.top() is measured from the baseline and is negative for ordinary letters, so subtracting
  // it moves the baseline below the centre. With a centre of 10 and ink 7 high starting at -7, y
  // is 10 - 3.5 + 7 = 13.5, rounded to 14.
  const double y = std::round(box.center().y() - ink.height() / 2 - ink.top());
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QPointF(x, y), text);
  return true;
}

// ---- Glyphs ----------------------------------------------------------------

// Shapes drawn in a unit square mapped onto `box`.
void drawGlyph(QPainter& p, const QString& glyph, QRectF box, const QColor& colour) {
  // These two keep the box's own proportions. The others are drawn in the largest centred square,
  // so circles stay round: a 40 x 20 box becomes 20 x 20 starting 10 px further right. drawButton
  // already hands over a square, so a stretched box comes from the icon family.
  const bool wide = glyph == "loop_length" || glyph == "loop_shift";
  if (!wide) {
    const double side = std::min(box.width(), box.height());
    box = QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  }
  // The scaling, pen and brush set below would otherwise leak into whatever the caller paints
  // next.
  p.save();
  p.translate(box.topLeft());
  p.scale(box.width(), box.height());
  // Taken after the box was squared, since the painter scales pen widths along with the shapes.
  const double px = 1.0 / std::min(box.width(), box.height());  // one pixel in unit space
  auto pen = [&](double width) {
    // Keeps strokes at least 1.2 pixels wide so that small icons stay visible. In a 10 px box px
    // is 0.1, so a requested 0.09 becomes 0.12, which is 1.2 pixels; in a 40 px box 0.09 stands
    // and gives 3.6 pixels.
    QPen pen(colour, std::max(width, 1.2 * px));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
  };
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  auto polygon = [&](std::initializer_list<QPointF> points) {
    p.drawPolygon(QPolygonF(QVector<QPointF>(points)));
  };

  // From here on coordinates run from 0 to 1 with y downwards. A name that matches no branch
  // paints nothing and is not reported.
  if (glyph == "play") {
    polygon({{0.18, 0.06}, {0.94, 0.5}, {0.18, 0.94}});
  } else if (glyph == "stop") {
    p.drawRect(QRectF(0.16, 0.16, 0.68, 0.68));
  } else if (glyph == "record") {
    p.drawEllipse(QPointF(0.5, 0.5), 0.4, 0.4);
  } else if (glyph == "arrow_left") {
    polygon({{0.82, 0.08}, {0.16, 0.5}, {0.82, 0.92}});
  } else if (glyph == "arrow_right") {
    polygon({{0.18, 0.08}, {0.84, 0.5}, {0.18, 0.92}});
  } else if (glyph == "arrow_down") {
    polygon({{0.0, 0.15}, {1.0, 0.15}, {0.5, 0.9}});
  } else if (glyph == "plus") {
    // A fifth of the box, but at least 1.5 pixels: a 20 px box gives a 4 px bar, while a 6 px box
    // gives 0.25 of the box instead of 0.2.
    const double t = std::max(0.2, 1.5 * px);
    p.drawRect(QRectF(0.1, 0.5 - t / 2, 0.8, t));
    p.drawRect(QRectF(0.5 - t / 2, 0.1, t, 0.8));
  } else if (glyph == "minus") {
    const double t = std::max(0.2, 1.5 * px);
    p.drawRect(QRectF(0.1, 0.5 - t / 2, 0.8, t));
  } else if (glyph == "close") {
    p.setPen(pen(0.18));
    p.drawLine(QPointF(0.16, 0.16), QPointF(0.84, 0.84));
    p.drawLine(QPointF(0.84, 0.16), QPointF(0.16, 0.84));
  } else if (glyph == "maximise") {
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.14));
    p.drawRect(QRectF(0.17, 0.17, 0.66, 0.66));
  } else if (glyph == "settings") {
    QPainterPath gear;
    QPolygonF teeth;
    // 32 points, 11.25 degrees apart, taken in pairs: i = 0 and 1 lie on the outer radius, 2 and 3
    // on the inner one, and so on. That makes 32 / 4 = 8 flat-topped teeth.
    for (int i = 0; i < 32; ++i) {
      const double angle = i * M_PI / 16;
      const double r = (i / 2) % 2 == 0 ? 0.48 : 0.34;
      teeth << QPointF(0.5 + r * std::cos(angle), 0.5 + r * std::sin(angle));
    }
    gear.addPolygon(teeth);
    gear.addEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
    // With odd-even filling the inner circle becomes a hole through which the button shows; it
    // needs the teeth and the circle in one path.
    gear.setFillRule(Qt::OddEvenFill);
    p.drawPath(gear);
  } else if (glyph == "headphones") {
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.1));
    // Qt measures arcs in 1/16 degree, counter-clockwise from 3 o'clock, so 0 with a span of 180 *
    // 16 is the upper half: the headband.
    p.drawArc(QRectF(0.14, 0.1, 0.72, 0.8), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0.08, 0.5, 0.22, 0.4), 0.06, 0.06);
    p.drawRoundedRect(QRectF(0.7, 0.5, 0.22, 0.4), 0.06, 0.06);
  } else if (glyph == "loop") {
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.13));
    // Starts at 120 degrees and runs 290 degrees counter-clockwise to 410, that is 50 degrees,
    // which leaves a 70 degree gap at the top. The arrowhead below sits on the 120 degree end, so
    // the two must be moved together.
    p.drawArc(QRectF(0.16, 0.16, 0.68, 0.68), 120 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    polygon({{0.08, 0.26}, {0.46, 0.18}, {0.26, 0.52}});
  } else if (glyph == "lock") {
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.12));
    // The arc's centre line is at 0.08 + 0.3 = 0.38, where the two straight sides take over. They
    // run to 0.5, past the body's top edge at 0.46, so no gap shows between shackle and body.
    p.drawArc(QRectF(0.27, 0.08, 0.46, 0.6), 0, 180 * 16);
    p.drawLine(QPointF(0.27, 0.38), QPointF(0.27, 0.5));
    p.drawLine(QPointF(0.73, 0.38), QPointF(0.73, 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(0.14, 0.46, 0.72, 0.48));
  } else if (glyph == "dot") {
    p.drawEllipse(QPointF(0.5, 0.5), 0.24, 0.24);
  } else if (glyph == "speaker_on" || glyph == "speaker_off") {
    polygon({{0.06, 0.36}, {0.26, 0.36}, {0.52, 0.12}, {0.52, 0.88}, {0.26, 0.64}, {0.06, 0.64}});
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.09));
    if (glyph == "speaker_on") {
      // Both waves span from -60 to +60 degrees around 3 o'clock, so they open away from the cone.
      p.drawArc(QRectF(0.42, 0.3, 0.3, 0.4), -60 * 16, 120 * 16);
      p.drawArc(QRectF(0.36, 0.14, 0.56, 0.72), -60 * 16, 120 * 16);
    } else {
      p.drawLine(QPointF(0.64, 0.34), QPointF(0.94, 0.66));
      p.drawLine(QPointF(0.94, 0.34), QPointF(0.64, 0.66));
    }
  } else if (glyph == "microphone") {
    p.drawRoundedRect(QRectF(0.36, 0.04, 0.28, 0.5), 0.14, 0.14);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.09));
    // Starting at 180 degrees and spanning 180 gives the lower half, a cup under the capsule. Its
    // lowest point is 0.2 + 0.5 = 0.7, where the stem begins.
    p.drawArc(QRectF(0.22, 0.2, 0.56, 0.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(0.5, 0.7), QPointF(0.5, 0.88));
    p.drawLine(QPointF(0.3, 0.92), QPointF(0.7, 0.92));
  } else if (glyph == "loop_length") {
    // A span between two bars: the loop's length.
    const double h = 1.0 / box.width();  // one pixel across
    // Width and height are scaled differently here, so each direction needs its own pixel size. In
    // a 40 x 16 box, 2 * h is 0.05 of the width and t is 0.125 of the height, both 2 pixels.
    const double t = 2.0 / box.height();
    p.drawRect(QRectF(0.02, 0.15, 2 * h, 0.7));
    p.drawRect(QRectF(0.98 - 2 * h, 0.15, 2 * h, 0.7));
    p.drawRect(QRectF(0.2, 0.5 - t / 2, 0.6, t));
    polygon({{0.08, 0.5}, {0.26, 0.2}, {0.26, 0.8}});
    polygon({{0.92, 0.5}, {0.74, 0.2}, {0.74, 0.8}});
  } else if (glyph == "loop_shift") {
    // A bracketed loop moved either way.
    const double w = 1.0 / box.width();
    // As above, 2 * w is two pixels across whatever the box's width, so the bars do not thicken on
    // a wide icon.
    p.drawRect(QRectF(0.36, 0.12, 2 * w, 0.76));
    p.drawRect(QRectF(0.64 - 2 * w, 0.12, 2 * w, 0.76));
    polygon({{0.04, 0.5}, {0.26, 0.15}, {0.26, 0.85}});
    polygon({{0.96, 0.5}, {0.74, 0.15}, {0.74, 0.85}});
  }
  p.restore();
}

// ---- Families ----------------------------------------------------------------

struct Look {
  // With the defaults a Look is the plain, unlit state; the plate family relies on that by passing
  // Look() to drawBody.
  bool hover = false;
  bool pressed = false;
  bool selected = false;
  bool custom = false;
  bool disabled = false;
};

// Splits a state name into independent flags, so "selected_hover" sets both selected and hover. A
// name that matches nothing leaves the flags false, which is the normal look. Rings and dialog
// buttons compare the state string themselves instead.
Look lookOf(const QString& state) {
  Look look;
  look.hover = state == "hover" || state == "selected_hover";
  look.pressed = state == "pressed" || state == "selected_pressed";
  look.selected = state.startsWith("selected");
  look.custom = state == "custom";
  look.disabled = state == "disabled";
  return look;
}

// A fifth of the shorter side, held between 1 and 6 pixels: a 16 px side gives 3.2, a 40 px side
// would give 8 and is cut to 6.
double cornerRadius(QSize size) {
  return std::clamp(std::min(size.width(), size.height()) * 0.2, 1.0, 6.0);
}

// Paints the rounded key that buttons and plates share. The pressed colours are chosen before the
// selected tint is mixed in, so a button that is both gets the darkened gradient and the function
// colour.
void drawBody(QPainter& p, QSize size, const Look& look, const QColor& function) {
  QColor top = kBodyTop;
  QColor bottom = kBodyBottom;
  if (look.pressed) {
    // Pushed in: darker, lit from below.
    top = mix(kBodyBottom, Qt::black, 0.35);
    bottom = mix(kBodyTop, Qt::black, 0.3);
  }
  if (look.selected) {
    top = mix(top, function, 0.35);
    bottom = mix(bottom, function, 0.35);
  }
  QColor border = look.hover ? kBorderHover : kBorder;
  if (look.selected) border = mix(border, function, 0.5);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  // The half-pixel inset puts the centre of the 1 px pen on pixel centres, so antialiasing does
  // not smear the straight edges over two rows. A 20 px width gives an outline from 0.5 to 19.5.
  const QRectF outline(0.5, 0.5, size.width() - 1, size.height() - 1);
  const double radius = cornerRadius(size);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(outline, radius, radius);
  // Drawn last, over the ordinary border on the same outline, so the white covers it without
  // changing the fill.
  if (look.custom) {
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, radius, radius);
  }
}

// Paints the body, then a glyph or a label in what room is left. A glyph wins when the row has
// both, and a row with neither gives a bare key. False comes from a label that does not fit, with
// drawLabel's message in *error.
bool drawButton(QPainter& p, const ArtRow& row, const Look& look, QString* error) {
  const QSize size = row.size;
  const QColor function = functionColour(row.colour);
  drawBody(p, size, look, function);
  const bool deckSet = row.colour == "deckA" || row.colour == "deckB";
  QRectF box(1, 1, size.width() - 2, size.height() - 2);
  if (deckSet) {
    // The deck's colour as a bar along the bottom, the letter above it.
    p.setPen(Qt::NoPen);
    p.setBrush(function);
    // For a 30 px high button the bar covers y 24 to 27, and the box for the letter ends at 23, so
    // one pixel separates them and three remain below the bar.
    p.drawRect(QRectF(4, size.height() - 6, size.width() - 8, 3));
    box.setBottom(size.height() - 7);
  }
  QColor ink = look.hover ? kGlyphHover : kGlyph;
  // Replaces the grey chosen above, so a selected button shows its function colour; hovering
  // lightens that colour rather than returning to grey.
  if (look.selected) ink = look.hover ? mix(function, Qt::white, 0.3) : function;
  // The ink moves down one pixel with the key; the deck bar is already painted and stays put.
  if (look.pressed) box.translate(0, 1);
  if (!row.glyphName().isEmpty()) {
    // Glyphs fill about half of a large button and most of a small one.
    const double side = std::min(box.width(), box.height());
    // side is the shorter side of the box after any deck bar was taken off. A side of 30 gives a
    // 15 px glyph, 14 gives 9.8 px and 8 uses the full 8 px, since half of that would be
    // unreadable.
    const double scale = side >= 20 ? 0.5 : side >= 10 ? 0.7 : 1.0;
    const QRectF glyphBox(box.center().x() - side * scale / 2, box.center().y() - side * scale / 2,
                          side * scale, side * scale);
    drawGlyph(p, row.glyphName(), glyphBox, ink);
  } else if (!row.labelText().isEmpty()) {
    // A 24 px high button allows at most int(10.08) = 10 px. This is an upper limit; drawLabel
    // goes lower when the text is too wide.
    const int maxPx = std::max(kSmallestLabelPx, int(size.height() * 0.42));
    if (!drawLabel(p, row.labelText(), box, maxPx, ink, error)) return false;
  }
  return true;
}

// One frame of a knob: a dark disc, the value arc in the accent colour and a
// light pointer from -135 degrees (frame 1) to +135 degrees (the last frame).
// Centre knobs draw their arc from 12 o'clock.
void drawKnob(QPainter& p, QSize size, double fraction, const QColor& accent, bool centre,
              bool enabled) {
  const QPointF c(size.width() / 2.0, size.height() / 2.0);
  const double outer = std::min(size.width(), size.height()) / 2.0 - 1.0;
  // The sizes build inwards from the edge. For a 40 x 40 frame outer is 19, arcWidth 3.17,
  // arcRadius 17.42 (the middle of the stroke) and disc 14.33, which leaves a 1.5 px gap between
  // arc and disc.
  const double arcWidth = std::max(2.0, outer / 6.0);
  const double arcRadius = outer - arcWidth / 2;
  const double disc = outer - arcWidth - 1.5;
  // fraction must lie between 0 and 1: 0 gives -135, 0.5 points straight up and 1 gives +135.
  const double pointerAngle = -135.0 + 270.0 * fraction;  // clockwise from 12 o'clock

  auto arc = [&](double from, double to, const QColor& colour) {
    // Qt's angles run counter-clockwise from 3 o'clock, in 1/16 degree.
    QPen pen(colour, arcWidth);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF r(c.x() - arcRadius, c.y() - arcRadius, 2 * arcRadius, 2 * arcRadius);
    // Turns clockwise degrees from 12 o'clock into Qt's convention: from = -135 becomes 225, the
    // lower left. The negative span makes the arc run clockwise.
    const double start = 90.0 - from;
    const double span = -(to - from);
    p.drawArc(r, qRound(start * 16), qRound(span * 16));
  };
  // The full track goes first, so that the value arc covers its part of it.
  arc(-135, 135, kUnlit);
  if (enabled) {
    const double from = centre ? 0.0 : -135.0;
    // Skips an arc of practically no length, as on frame 1 or a centre knob in the middle. For a
    // centre knob left of the middle the target is negative, so the span turns positive and the
    // arc runs counter-clockwise.
    if (std::abs(pointerAngle - from) > 0.01) arc(from, pointerAngle, accent);
  }

  // The gradient's centre lies up and to the left of the knob's, so the disc looks lit from there.
  QRadialGradient body(c.x() - disc * 0.3, c.y() - disc * 0.4, disc * 1.6);
  body.setColorAt(0, enabled ? QColor(0x3c, 0x3f, 0x48) : QColor(0x26, 0x28, 0x2e));
  body.setColorAt(1, enabled ? kBodyBottom : QColor(0x14, 0x15, 0x19));
  p.setPen(QPen(kSlot, 1));
  p.setBrush(body);
  p.drawEllipse(c, disc, disc);

  const double a = qDegreesToRadians(pointerAngle);
  // The angle is clockwise from 12 o'clock and y grows downwards, hence sine for x and minus
  // cosine for y: 0 degrees gives (0, -1) and 90 gives (1, 0).
  const QPointF direction(std::sin(a), -std::cos(a));
  QPen pointer(enabled ? kGlyphHover : QColor(0x50, 0x54, 0x5e), std::max(1.6, disc / 7));
  pointer.setCapStyle(Qt::RoundCap);
  p.setPen(pointer);
  // The pointer runs from 20 to 85 percent of the disc's radius, so its round cap stays clear of
  // the rim on ordinary sizes.
  p.drawLine(c + direction * disc * 0.2, c + direction * disc * 0.85);
}

// Paints the track a slider's thumb runs in. "line" is a plain centred bar; "horizontal" lies
// flat; other kinds, "pitch" among them, stand upright.
void drawGroove(QPainter& p, QSize size, const QString& kind) {
  const int w = size.width();
  const int h = size.height();
  p.setPen(Qt::NoPen);
  if (kind == "line") {
    p.setBrush(kBorder);
    p.drawRoundedRect(QRectF(0, h / 2.0 - 1, w, 2), 1, 1);
    return;
  }
  const bool vertical = kind != "horizontal";
  const int ticks = 10;
  if (vertical) {
    const double top = 6, bottom = h - 6;
    p.setPen(QPen(kBorder, 1));
    // The loop includes both ends, so 10 intervals give 11 marks. With h = 112 the marks run from
    // 6 to 106 in steps of 10.
    for (int i = 0; i <= ticks; ++i) {
      // Rounding and then adding a half centres the 1 px line on a pixel row; without it the marks
      // would differ in sharpness with the height.
      const double y = std::round(top + (bottom - top) * i / ticks) + 0.5;
      // Among upright grooves "pitch" alone gets the longer, brighter middle mark; the horizontal
      // one below has it in any case.
      const bool middle = kind == "pitch" && i == ticks / 2;
      p.setPen(QPen(middle ? kGlyph : kBorder, 1));
      const double len = middle ? 6 : 4;
      p.drawLine(QPointF(1, y), QPointF(1 + len, y));
      p.drawLine(QPointF(w - 1 - len, y), QPointF(w - 1, y));
    }
    p.setPen(QPen(kBorder, 1));
    p.setBrush(kSlot);
    // Drawn after the marks, and 2.5 px longer than their range at either end, so the first and
    // last marks lie beside the slot and not at its tip.
    p.drawRoundedRect(QRectF(w / 2.0 - 2.5, top - 2.5, 5, bottom - top + 5), 2, 2);
  } else {
    const double left = 8, right = w - 8;
    for (int i = 0; i <= ticks; ++i) {
      const double x = std::round(left + (right - left) * i / ticks) + 0.5;
      const bool middle = i == ticks / 2;
      p.setPen(QPen(middle ? kGlyph : kBorder, 1));
      const double len = middle ? 8 : 5;
      p.drawLine(QPointF(x, 2), QPointF(x, 2 + len));
      p.drawLine(QPointF(x, h - 2 - len), QPointF(x, h - 2));
    }
    p.setPen(QPen(kBorder, 1));
    p.setBrush(kSlot);
    p.drawRoundedRect(QRectF(left - 2.5, h / 2.0 - 2.5, right - left + 5, 5), 2, 2);
  }
}

// Paints a slider's handle. Kinds other than "circle" and "vertical" are treated as horizontal.
void drawThumb(QPainter& p, QSize size, const QString& kind) {
  const int w = size.width();
  const int h = size.height();
  if (kind == "circle") {
    p.setPen(QPen(kSkin, 1));
    p.setBrush(kGlyph);
    // The width is used for both directions, so the circle stays round in a taller image. It
    // reaches down to y = w, plus half the pen.
    p.drawEllipse(QRectF(0.5, 1, w - 1, w - 1));
    return;
  }
  const bool vertical = kind == "vertical";
  // The shading runs along the handle's direction of travel: top to bottom for a vertical slider,
  // left to right for a horizontal one.
  QLinearGradient fill(0, 0, vertical ? 0 : w, vertical ? h : 0);
  fill.setColorAt(0, QColor(0x66, 0x6b, 0x78));
  fill.setColorAt(0.5, QColor(0x40, 0x43, 0x4c));
  fill.setColorAt(1, QColor(0x2c, 0x2e, 0x35));
  p.setPen(QPen(kSkin, 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 2, 2);
  // The line the value is read at.
  p.setPen(Qt::NoPen);
  p.setBrush(kGlyphHover);
  // Integer halves keep the 2 px line on whole pixels: a height of 25 gives 12 - 1 = 11, so the
  // line covers rows 11 and 12.
  if (vertical)
    p.drawRect(QRectF(2, h / 2 - 1, w - 4, 2));
  else
    p.drawRect(QRectF(w / 2 - 1, 2, 2, h - 4));
}

// Paints a complete meter, either lit or unlit. The segment positions do not depend on lit, so the
// two images match and part of one can be shown over the other.
void drawMeter(QPainter& p, QSize size, bool vertical, bool lit) {
  p.fillRect(QRect(QPoint(0, 0), size), kSkin);
  const int length = vertical ? size.height() : size.width();
  const int across = vertical ? size.width() : size.height();
  // Two pixels of colour and one of gap. The condition leaves out a segment that would be cut off:
  // a length of 10 gives starts 0, 3 and 6, because 9 + 2 exceeds 10.
  for (int start = 0; start + 2 <= length; start += 3) {
    // Segments counted from the bottom (or the left): green, yellow, red.
    const double f = double(start) / length;
    QColor colour = kUnlit;
    // The colour depends on where the segment starts. At a length of 100 yellow begins at 60 and
    // red at 87, the first multiple of 3 not below 85.
    if (lit) colour = f < 0.6 ? kMeterGreen : f < 0.85 ? kMeterYellow : kMeterRed;
    // y grows downwards, so the upright meter is counted back from the height: in 100 px the first
    // segment covers rows 98 and 99.
    const QRect segment = vertical ? QRect(1, size.height() - start - 2, across - 2, 2)
                                   : QRect(start, 1, 2, across - 2);
    p.fillRect(segment, colour);
  }
}

// Paints a deck's ring, or for "mask" its shape in black on an opaque white ground. "selected"
// lights it in the accent colour; other states give the dark ring on a transparent ground.
void drawRing(QPainter& p, QSize size, const QString& state, const QColor& accent) {
  const QPointF c(size.width() / 2.0, size.height() / 2.0);
  const double r = std::min(size.width(), size.height()) / 2.0 - 1;
  QPainterPath band;
  band.addEllipse(c, r, r);
  band.addEllipse(c, r * 0.8, r * 0.8);
  // Odd-even filling of two nested circles leaves just the band between 80 and 100 percent of the
  // radius; the middle stays unpainted.
  band.setFillRule(Qt::OddEvenFill);
  if (state == "mask") {
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(band);
    return;
  }
  const bool lit = state == "selected";
  p.setPen(Qt::NoPen);
  p.setBrush(lit ? mix(kBodyBottom, accent, 0.3) : QColor(0x16, 0x17, 0x1b));
  p.drawPath(band);
  // 96 marks are 3.75 degrees apart, starting at the top and going clockwise. Each eighth one is
  // brighter and thicker, which gives 12 of them, 30 degrees apart.
  for (int i = 0; i < 96; ++i) {
    const double a = i * 2 * M_PI / 96;
    const QPointF d(std::sin(a), -std::cos(a));
    const bool major = i % 8 == 0;
    QColor colour = lit ? accent : QColor(0x3a, 0x3d, 0x46);
    if (major) colour = lit ? mix(accent, Qt::white, 0.5) : kBorderHover;
    QPen pen(colour, major ? 2.0 : 1.4);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // Both lengths begin beyond 0.8 and end at 0.96 of the radius, so the marks stay inside the
    // band painted before them.
    p.drawLine(c + d * r * (major ? 0.82 : 0.85), c + d * r * 0.96);
  }
}

void drawDisc(QPainter& p, QSize size) {
  const QPointF c(size.width() / 2.0, size.height() / 2.0);
  const double r = std::min(size.width(), size.height()) / 2.0 - 0.5;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x15, 0x16, 0x1a));
  p.drawEllipse(c, r, r);
  p.setBrush(Qt::NoBrush);
  // Rings are a fixed 3.5 px apart, so a larger disc gets more of them. With r = 50 they run from
  // 22.5 to 47, which is 8 rings.
  for (double g = r * 0.45; g < r * 0.96; g += 3.5) {
    p.setPen(QPen(QColor(0x24, 0x26, 0x2c), 1));
    p.drawEllipse(c, g, g);
  }
  // A sheen across the grooves.
  QPainterPath sheen;
  sheen.moveTo(c);
  // A wedge from 30 to 60 degrees counter-clockwise from 3 o'clock, so in the upper right. Its
  // white has an alpha of 14 out of 255, which leaves the grooves visible.
  sheen.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 30, 30);
  sheen.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 14));
  p.drawPath(sheen);
  // The centre label comes after the sheen, so it hides the wedge's tip; the spindle hole on top
  // of it has a fixed radius of 3 px.
  p.setBrush(kBodyTop);
  p.setPen(QPen(kBorder, 1));
  p.drawEllipse(c, r * 0.32, r * 0.32);
  p.setPen(Qt::NoPen);
  p.setBrush(kSkin);
  p.drawEllipse(c, 3, 3);
}

// A bright vertical bar with caps, readable over any waveform colour.
void drawIndicator(QPainter& p, QSize size) {
  const int w = size.width();
  const int h = size.height();
  // Centres a 3 px bar with a darker 5 px strip behind it. For w = 11, x is 4: white covers
  // columns 4 to 6 and the strip shows at 3 and 7. The strip must be painted first.
  const int x = (w - 3) / 2;
  p.fillRect(QRect(x - 1, 0, 5, h), QColor(0, 0, 0, 150));
  p.fillRect(QRect(x, 0, 3, h), Qt::white);
  p.fillRect(QRect(0, 0, w, 2), Qt::white);
  p.fillRect(QRect(0, h - 2, w, 2), Qt::white);
}

// A one pixel line with a downward flag at its head. For an even width the flag's tip is in the
// middle of the line's column: w = 10 puts the line at 5 to 6 and the tip at 5.5.
void drawCueMarker(QPainter& p, QSize size, const QColor& colour) {
  const int w = size.width();
  p.fillRect(QRect(w / 2, 0, 1, size.height()), colour);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(w, 0), QPointF(w / 2.0 + 0.5, w * 0.8)}));
}

// The program's own drawings outside the skin folder.
QImage splash() {
  // The size is fixed here and the row's size is not consulted. No transparent fill is needed,
  // because the gradient covers the whole image before anything else.
  QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, image.height());
  background.setColorAt(0, QColor(0x20, 0x22, 0x2a));
  background.setColorAt(1, QColor(0x05, 0x05, 0x08));
  p.fillRect(image.rect(), background);
  for (int i = 0; i < 2; ++i) {
    // The centres fall at x = 150 and 450, a quarter of the width in from either side.
    const QPointF centre(150 + i * 300, 130);
    QRadialGradient disc(centre, 90);
    disc.setColorAt(0, QColor(0x40, 0x40, 0x48));
    // The last two stops are close together, so the blue appears only in the outer 5 percent: 4.5
    // px of the 90 px radius, as a thin rim.
    disc.setColorAt(0.95, QColor(0x10, 0x10, 0x14));
    disc.setColorAt(1, QColor(0x00, 0xa8, 0xff));
    p.setBrush(disc);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 90, 90);
  }
  // This size is in points, unlike labelFont's, so its height in pixels follows the image's dpi.
  // The text also bypasses fitLabel and is simply centred.
  QFont font("DejaVu Sans", 40, QFont::Bold);
  p.setFont(font);
  p.setPen(QColor(0xe6, 0xe6, 0xe6));
  p.drawText(QRect(0, 90, image.width(), 80), Qt::AlignCenter, "ORVATO");
  return image;
}

// States other than the three tested keep the initial colours, so an unknown name gives the normal
// button. "pressed" turns the gradient round, with the darker end on top.
void drawDialogButton(QPainter& p, QSize size, const QString& state) {
  QColor top(0x50, 0x50, 0x58), bottom(0x28, 0x28, 0x2e), border(0x70, 0x70, 0x78);
  if (state == "hover") {
    top = QColor(0x60, 0x68, 0x78), bottom = QColor(0x30, 0x38, 0x48),
    border = QColor(0x00, 0xa8, 0xff);
  } else if (state == "pressed") {
    top = QColor(0x20, 0x20, 0x24), bottom = QColor(0x40, 0x40, 0x48),
    border = QColor(0x00, 0xa8, 0xff);
  } else if (state == "disabled") {
    top = QColor(0x30, 0x30, 0x30), bottom = QColor(0x28, 0x28, 0x28),
    border = QColor(0x40, 0x40, 0x40);
  }
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setBrush(fill);
  p.setPen(border);
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
}

}  // namespace

namespace {

// The settings window's round buttons: a dark disc with a ring in the
// button's colour ("ok" cyan, "cancel" grey, "add" and "remove" small discs
// with their sign); "over" lightens the ring, "pressed" darkens the disc.
void drawSettingsButton(QPainter& p, QSize size, const QString& content) {
  // content holds "<kind> <state>". value() returns an empty string for a missing word, so "ok"
  // alone gives the normal state, and an empty content gives a plain grey ring.
  const QStringList words = content.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString kind = words.value(0);
  const QString state = words.value(1);
  const double w = size.width(), h = size.height();
  QColor ring = kind == "ok" ? QColor(0x49, 0x9e, 0xb5) : QColor(0x80, 0x84, 0x8c);
  // lighter(140) raises the brightness by 40 percent and darker(180) divides it by 1.8, so both
  // follow the ring colour chosen above.
  if (state == "over") ring = ring.lighter(140);
  // Disabled: ring and sign sink towards the body.
  const bool disabled = state == "disabled";
  if (disabled) ring = ring.darker(180);
  QLinearGradient body(0, 0, 0, h);
  body.setColorAt(0, state == "pressed" ? kBodyBottom : kBodyTop);
  body.setColorAt(1, state == "pressed" ? kSlot : kBodyBottom);
  const double pen = std::max(1.0, w / 25);
  p.setPen(QPen(ring, pen));
  p.setBrush(body);
  // The ellipse is inset by half the pen so that the ring is not cut at the image's edge: w = 50
  // gives a 2 px pen and an ellipse from 1 to 49.
  p.drawEllipse(QRectF(pen / 2, pen / 2, w - pen, h - pen));
  if (kind == "add" || kind == "remove") {
    const QColor glyph = state == "pressed" ? QColor(0x68, 0xe8, 0xff)
                         : disabled         ? kGlyph.darker(240)
                                            : kGlyph;
    QPen sign(glyph, std::max(2.0, w / 9));
    sign.setCapStyle(Qt::RoundCap);
    p.setPen(sign);
    p.drawLine(QPointF(w * 0.3, h / 2), QPointF(w * 0.7, h / 2));
    // Both signs share the horizontal stroke; "add" gets the upright one on top of it. A change to
    // the first stroke therefore alters both buttons.
    if (kind == "add") p.drawLine(QPointF(w / 2, h * 0.3), QPointF(w / 2, h * 0.7));
  }
  if (kind == "browse") {
    // Three dots: choose a file.
    p.setPen(Qt::NoPen);
    p.setBrush(state == "pressed" ? QColor(0x68, 0xe8, 0xff) : kGlyph);
    for (double x : {0.3, 0.5, 0.7}) p.drawEllipse(QPointF(w * x, h / 2), w / 14, w / 14);
  }
}

// Scroll bar parts: "track" (vertical), "htrack" (horizontal), "thumb",
// "hthumb" (horizontal).
void drawScrollPart(QPainter& p, QSize size, const QString& content) {
  // The part comes from content alone. Anything that is not a thumb is painted as a track, and any
  // name but "htrack" gets the upright centre line.
  const QRectF all(0, 0, size.width(), size.height());
  if (content == "thumb" || content == "hthumb") {
    p.setPen(QPen(kBorderHover, 1));
    p.setBrush(QColor(0x5a, 0x5e, 0x68));
    // The larger inset is on the long sides, so the thumb is narrower than the track and some of
    // the slot shows beside it.
    p.drawRoundedRect(content == "thumb" ? all.adjusted(2.5, 0.5, -2.5, -0.5)
                                         : all.adjusted(0.5, 2.5, -0.5, -2.5),
                      3, 3);
    return;
  }
  p.fillRect(all, kSlot);
  p.setPen(QPen(kBorder, 1));
  if (content == "htrack")
    p.drawLine(QPointF(0, size.height() / 2.0), QPointF(size.width(), size.height() / 2.0));
  else
    p.drawLine(QPointF(size.width() / 2.0, 0), QPointF(size.width() / 2.0, size.height()));
}

// The program's logo ("mark": two discs, the decks, under the name) and its
// backdrop ("backdrop": a dark plate with a soft cyan glow).
bool drawLogo(QPainter& p, QSize size, const QString& content, QString* error) {
  const double w = size.width(), h = size.height();
  if (content == "backdrop") {
    // The radius is two thirds of the longer side, more than half of it, so the glow does not fade
    // out fully at the edges: in 300 x 100 it is 200, and the side edges are 0.75 of the way to
    // the dark colour.
    QRadialGradient glow(QPointF(w / 2, h / 2), std::max(w, h) / 1.5);
    glow.setColorAt(0, QColor(0x1c, 0x3a, 0x44));
    glow.setColorAt(1, QColor(0x08, 0x09, 0x0b));
    p.fillRect(QRectF(0, 0, w, h), glow);
    return true;
  }
  const QColor cyan(0x49, 0x9e, 0xb5);
  for (int deck = 0; deck < 2; ++deck) {
    // The name's box below runs from 0.32 to 0.68 of the width. The discs' radius depends on the
    // height, so the image must be wide enough for discs and text not to meet.
    const QPointF centre(w * (deck == 0 ? 0.2 : 0.8), h * 0.42);
    const double r = h * 0.3;
    p.setPen(QPen(cyan, 2));
    p.setBrush(QColor(0x16, 0x17, 0x1b));
    p.drawEllipse(centre, r, r);
    p.setBrush(cyan);
    p.drawEllipse(centre, r * 0.18, r * 0.18);
  }
  // The second label is tried only if the first one fitted, so *error holds the message of the
  // first that failed.
  return drawLabel(p, QStringLiteral("ORVATO"), QRectF(w * 0.32, h * 0.2, w * 0.36, h * 0.44),
                   int(h * 0.3), Qt::white, error) &&
         drawLabel(p, QStringLiteral("DJ"), QRectF(w * 0.3, h * 0.68, w * 0.4, h * 0.28),
                   int(h * 0.2), cyan, error);
}

// The library panel's buttons: "<symbol> <state>" with the states normal,
// hover (or "over"), pressed and disabled. The side buttons are rounded dark
// keys with a light symbol; "searchbox" is the search line's frame and
// "search" and "clear_search" the two 9 x 9 marks beside it, drawn without a
// key.
void drawLibraryButton(QPainter& p, QSize size, const QString& content) {
  // Here the state is the second word of content, not the file's state, and a missing word means
  // normal. A symbol that matches no branch still gets the empty key.
  const QStringList words = content.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString symbol = words.value(0);
  const QString state = words.value(1);
  const bool hover = state == "hover" || state == "over";
  const bool pressed = state == "pressed";
  const bool disabled = state == "disabled";
  const double w = size.width(), h = size.height();
  const QColor cyan(0x49, 0x9e, 0xb5);
  if (symbol == "searchbox") {
    p.setPen(QPen(kBorder, 1));
    p.setBrush(kSlot);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    return;
  }
  QColor ink = disabled  ? QColor(0x55, 0x58, 0x60)
               : pressed ? QColor(0x68, 0xe8, 0xff)
               : hover   ? kGlyphHover
                         : kGlyph;
  // These marks return before the key is painted, so their ground stays transparent and just the
  // ink shows the state.
  if (symbol == "search" || symbol == "clear_search") {
    QPen pen(ink, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (symbol == "search") {
      p.drawEllipse(QRectF(1, 1, w * 0.58, h * 0.58));
      p.drawLine(QPointF(w * 0.6, h * 0.6), QPointF(w - 1, h - 1));
    } else {
      p.drawLine(QPointF(1.5, 1.5), QPointF(w - 1.5, h - 1.5));
      p.drawLine(QPointF(w - 1.5, 1.5), QPointF(1.5, h - 1.5));
    }
    return;
  }
  QLinearGradient body(0, 0, 0, h);
  body.setColorAt(0, pressed ? kBodyBottom : kBodyTop);
  body.setColorAt(1, pressed ? kSlot : kBodyBottom);
  p.setPen(QPen(hover || pressed ? cyan : kBorder, 1));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
  // The symbols share this box, the middle half of the width and 60 percent of the height.
  const QRectF box(w * 0.25, h * 0.2, w * 0.5, h * 0.6);
  QPen pen(ink, std::max(1.5, w / 16));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Draws count evenly spaced strokes from the box's left edge; right is the fraction of the box's
  // width they reach. Three strokes in a 12 px high box lie at 2, 6 and 10.
  const auto lines = [&](int count, double right) {
    for (int i = 0; i < count; ++i) {
      const double y = box.top() + box.height() * (i + 0.5) / count;
      p.drawLine(QPointF(box.left(), y), QPointF(box.left() + box.width() * right, y));
    }
  };
  if (symbol == "favorite") {
    QPolygonF star;
    const QPointF c = box.center();
    const double r = std::min(box.width(), box.height()) / 2;
    for (int i = 0; i < 10; ++i) {
      // Ten corners, 36 degrees apart, beginning at the top because y is subtracted below. Odd
      // corners use 0.42 of the radius, which forms the notches between the points.
      const double angle = M_PI / 2 + i * M_PI / 5;
      const double radius = (i % 2 ? 0.42 : 1.0) * r;
      star << QPointF(c.x() + radius * std::cos(angle), c.y() - radius * std::sin(angle));
    }
    // A disabled star is just an outline in the dull ink; otherwise it is filled with gold, or
    // with the pressed ink.
    p.setBrush(disabled ? Qt::NoBrush : QBrush(pressed ? ink : QColor(0xf5, 0xc8, 0x3c)));
    p.drawPolygon(star);
  } else if (symbol == "create_playlist") {
    lines(3, 0.6);
    // The sign reaches left to 0.88 - 0.18 = 0.7 of the box's width and the strokes end at 0.6, so
    // they do not touch. Widening either needs a look at the other.
    const QPointF c(box.right() - box.width() * 0.12, box.bottom() - box.height() * 0.2);
    const double r = box.width() * 0.18;
    p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
    p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
  } else if (symbol == "clear_played") {
    lines(3, 0.55);
    const QPointF c(box.right() - box.width() * 0.15, box.center().y());
    const double r = box.width() * 0.16;
    p.drawLine(c - QPointF(r, r), c + QPointF(r, r));
    p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
  } else if (symbol == "playlist_mgmt") {
    lines(3, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The small triangle hangs below the box: the box ends at 0.8 of the height, and the triangle
    // runs from 0.84 to 0.94.
    const double y = box.bottom() + h * 0.04;
    p.drawPolygon(
        QPolygonF({QPointF(box.center().x() - w * 0.1, y), QPointF(box.center().x() + w * 0.1, y),
                   QPointF(box.center().x(), y + h * 0.1)}));
  } else if (symbol == "stop_analyze") {
    // The square stays red when hovered or pressed; its outline follows the ink. Disabled leaves
    // the outline alone.
    p.setBrush(disabled ? Qt::NoBrush : QBrush(QColor(0xf0, 0x32, 0x3c)));
    const double side = std::min(box.width(), box.height()) * 0.8;
    p.drawRect(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
  } else if (symbol == "extend_library") {
    // Two chevrons pointing up: the library grows over the decks.
    for (double y : {0.35, 0.62}) {
      p.drawPolyline(QPolygonF({QPointF(box.left(), box.top() + box.height() * (y + 0.2)),
                                QPointF(box.center().x(), box.top() + box.height() * y),
                                QPointF(box.right(), box.top() + box.height() * (y + 0.2))}));
    }
  }
}

}  // namespace

// Paints one file of a row. On success *error is untouched; on failure the result is a null QImage
// and *error says which label did not fit, so callers should test isNull() before saving.
QImage drawArt(const ArtRow& row, const ArtRow::File& file, QString* error) {
  // Must come before the canvas is made, since the splash brings its own size and painter.
  if (row.family == "splash") return splash();
  QImage image = blank(row.size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Look look = lookOf(file.state);
  const QColor function = functionColour(row.colour);
  const QSize size = row.size;
  const QRectF inner(1, 1, size.width() - 2, size.height() - 2);
  bool ok = true;

  if (row.family == "button") {
    ok = drawButton(p, row, look, error);
  } else if (row.family == "knob") {
    // Frames count from 1: of 31 frames, number 1 gives 0, number 16 gives 0.5 and number 31 gives
    // 1. A single frame would divide by zero, so it is drawn at 0.
    const double fraction = row.frames > 1 ? double(file.frame - 1) / (row.frames - 1) : 0.0;
    drawKnob(p, size, fraction, function, row.content == "centre", true);
  } else if (row.family == "knob_off") {
    // Drawn at the lowest position without a value arc, so the function colour passed here does
    // not show.
    drawKnob(p, size, 0.0, function, false, false);
  } else if (row.family == "groove") {
    drawGroove(p, size, row.content);
  } else if (row.family == "thumb") {
    drawThumb(p, size, row.content);
  } else if (row.family == "badge") {
    p.setPen(QPen(mix(function, Qt::black, 0.4), 1));
    p.setBrush(function);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), cornerRadius(size),
                      cornerRadius(size));
    ok = drawLabel(p, row.labelText(), inner, int(size.height() * 0.6), Qt::white, error);
  } else if (row.family == "plate") {
    // The body is plain because of the empty Look; the function colour comes from the second
    // outline, which covers the grey border exactly.
    drawBody(p, size, Look(), function);
    p.setPen(QPen(function, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), cornerRadius(size),
                      cornerRadius(size));
    // The upper limit for the text comes from the width, not the height, and two more pixels are
    // kept free on the left and right.
    ok = drawLabel(p, row.labelText(), inner.adjusted(2, 0, -2, 0), int(size.width() * 0.36),
                   function, error);
  } else if (row.family == "icon") {
    // A colour of "-" asks for the neutral grey. It has to be tested here, because functionColour
    // gives an unlisted name the accent colour.
    drawGlyph(p, row.glyphName(), inner, row.colour == "-" ? kGlyph : function);
  } else if (row.family == "panel") {
    p.setPen(QPen(kBorder, 1));
    p.setBrush(QColor(0x16, 0x17, 0x1b));
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
  } else if (row.family == "wordmark") {
    // The box for the text ends 5 px above the bottom and the underline starts 3 px above it, so 2
    // px stay free between them.
    ok = drawLabel(p, row.labelText(), QRectF(1, 1, size.width() - 2, size.height() - 6),
                   size.height(), kGlyph, error);
    p.fillRect(QRectF(1, size.height() - 3, size.width() - 2, 2), function);
  } else if (row.family == "meter") {
    // For meters and the battery "selected" in the state means lit or charged, not chosen by the
    // user.
    drawMeter(p, size, row.content == "vertical", look.selected);
  } else if (row.family == "battery") {
    p.setPen(QPen(kGlyph, 1));
    p.setBrush(kSkin);
    p.drawRect(QRectF(0.5, 1.5, size.width() - 4, size.height() - 3));
    p.fillRect(QRectF(size.width() - 3, size.height() / 2.0 - 2, 2, 4), kGlyph);
    // The fill leaves a pixel inside the case: at a width of 24 the outline's right side is
    // centred on 20.5 and the fill ends at 19, with the contact at 21 to 23.
    if (look.selected) p.fillRect(QRectF(2, 3, size.width() - 7, size.height() - 6), kMeterGreen);
  } else if (row.family == "disc") {
    drawDisc(p, size);
  } else if (row.family == "row_marker") {
    QColor fill = function;
    // fill is a copy, so the border keeps its full strength while the inside, at 40 out of 255,
    // lets the row's text show through.
    fill.setAlpha(40);
    p.setPen(QPen(function, 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 3, 3);
  } else if (row.family == "indicator") {
    // The bars are whole pixels wide and must have hard edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    drawIndicator(p, size);
  } else if (row.family == "ring") {
    // Takes the raw state, because "mask" has no flag in Look.
    drawRing(p, size, file.state, function);
  } else if (row.family == "hotcue_marker") {
    p.setPen(QPen(kSkin, 1));
    p.setBrush(function);
    const double w = size.width(), h = size.height();
    p.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(w - 0.5, 0.5), QPointF(w - 0.5, h * 0.5),
                             QPointF(w / 2, h - 0.5), QPointF(0.5, h * 0.5)}));
  } else if (row.family == "cue_marker") {
    drawCueMarker(p, size, function);
  } else if (row.family == "beat_arrow") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3f, 0x8c, 0xff));
    p.drawPolygon(QPolygonF(
        {QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width() / 2.0, size.height())}));
  } else if (row.family == "dialog_button") {
    drawDialogButton(p, size, file.state);
  } else if (row.family == "combo_arrow") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe6, 0xe6, 0xe6));
    // Fixed coordinates, reaching to 11 across and 7 down; unlike the other arrows this one does
    // not follow the row's size.
    const QPointF arrow[] = {{1, 1.5}, {11, 1.5}, {6, 7}};
    p.drawPolygon(arrow, 3);
  } else if (row.family == "warning_sign") {
    // An amber triangle with an exclamation mark, for the dark boxes.
    const double w = size.width(), h = size.height();
    // The thick, round-joined edge softens the triangle's corners. The corners are kept 6 to 10
    // percent inside the image to leave room for it.
    QPen edge(QColor(0xff, 0xc8, 0x40), w / 16);
    edge.setJoinStyle(Qt::RoundJoin);
    p.setPen(edge);
    p.setBrush(QColor(0xf0, 0xa0, 0x10));
    p.drawPolygon(QPolygonF(
        {QPointF(w / 2, h * 0.08), QPointF(w * 0.94, h * 0.9), QPointF(w * 0.06, h * 0.9)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x10, 0x10));
    p.drawRoundedRect(QRectF(w * 0.45, h * 0.31, w * 0.1, h * 0.35), w * 0.05, w * 0.05);
    p.drawEllipse(QPointF(w / 2, h * 0.78), w * 0.0625, w * 0.0625);
  } else if (row.family == "settings_button") {
    drawSettingsButton(p, size, row.content);
  } else if (row.family == "scroll") {
    drawScrollPart(p, size, row.content);
  } else if (row.family == "logo") {
    ok = drawLogo(p, size, row.content, error);
  } else if (row.family == "star") {
    // A five-pointed star filling the square, in the function colour.
    const double w = size.width(), h = size.height();
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      const double angle = M_PI / 2 + i * M_PI / 5;
      // The radius comes from the width alone and the height just sets the centre, so the star
      // needs a square image. The half pixel added below moves it down slightly.
      const double radius = (i % 2 ? 0.4 : 1.0) * w / 2;
      star << QPointF(w / 2 + radius * std::cos(angle), h / 2 - radius * std::sin(angle) + 0.5);
    }
    p.setPen(QPen(mix(function, Qt::black, 0.3), 1));
    p.setBrush(function);
    p.drawPolygon(star);
  } else if (row.family == "match_bars") {
    // Five bars from the left edge, the first <content> of them lit.
    const int lit = row.content.toInt();
    // Each step holds a bar and a 2 px gap: a width of 50 gives 8 px bars starting at 0, 10, 20,
    // 30 and 40. With content "3" the first three are lit; text that is not a number counts as 0
    // and lights none.
    const double step = size.width() / 5.0;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 5; ++i)
      p.fillRect(QRectF(i * step, 0, step - 2, size.height()),
                 i < lit ? function : QColor(0x3a, 0x3c, 0x44));
  } else if (row.family == "tree_arrow") {
    // The tree's branch marks: a triangle pointing right ("closed") or
    // down ("open") in the function colour.
    const double w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(function);
    // Any content but "open" gives the closed mark.
    if (row.content == "open")
      p.drawPolygon(QPolygonF(
          {QPointF(0.5, h * 0.22), QPointF(w - 0.5, h * 0.22), QPointF(w / 2, h * 0.82)}));
    else
      p.drawPolygon(QPolygonF(
          {QPointF(w * 0.22, 0.5), QPointF(w * 0.82, h / 2), QPointF(w * 0.22, h - 0.5)}));
  } else if (row.family == "library_button") {
    drawLibraryButton(p, size, row.content);
  } else if (row.family == "header") {
    // A column header: a dark vertical gradient with a light top edge and
    // a dark bottom edge; repeated along the header.
    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0, kBodyTop);
    body.setColorAt(1, kBodyBottom);
    // Without antialiasing the two edge lines fill exactly one row. Nothing varies from left to
    // right, so copies join without a seam.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(QPoint(0, 0), size), body);
    p.fillRect(QRect(0, 0, size.width(), 1), kBorderHover);
    p.fillRect(QRect(0, size.height() - 1, size.width(), 1), kSlot);
  } else if (row.family == "checkbox") {
    p.setPen(QPen(kBorderHover, 1));
    p.setBrush(kBodyBottom);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 2, 2);
    // The tick is laid over the same empty box, so the two states line up. Content other than "on"
    // leaves the box empty.
    if (row.content == "on") {
      QPen tick(function, 2);
      tick.setCapStyle(Qt::RoundCap);
      p.setPen(tick);
      p.drawPolyline(QPolygonF({QPointF(size.width() * 0.25, size.height() * 0.5),
                                QPointF(size.width() * 0.43, size.height() * 0.72),
                                QPointF(size.width() * 0.76, size.height() * 0.28)}));
    }
  }
  // Painting has to end before the image is handed out, so that no active painter still refers to
  // it.
  p.end();
  // A label failure discards what was already painted, so a half-finished picture does not reach
  // the caller.
  return ok ? image : QImage();
}

}  // namespace dj::art
