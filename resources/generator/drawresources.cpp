// Draws the program's own bitmaps into a folder, at the resource names and
// sizes the program uses. Run at build time; the output is compiled into
// the program's resources.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

namespace {

bool save(const QImage& image, const QString& root, const QString& name) {
  const QString path = root + "/" + name;
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

QImage splash() {
  QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, image.height());
  background.setColorAt(0, QColor(0x20, 0x22, 0x2a));
  background.setColorAt(1, QColor(0x05, 0x05, 0x08));
  p.fillRect(image.rect(), background);
  // Two platters.
  for (int i = 0; i < 2; ++i) {
    const QPointF centre(150 + i * 300, 130);
    QRadialGradient disc(centre, 90);
    disc.setColorAt(0, QColor(0x40, 0x40, 0x48));
    disc.setColorAt(0.95, QColor(0x10, 0x10, 0x14));
    disc.setColorAt(1, QColor(0x00, 0xa8, 0xff));
    p.setBrush(disc);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 90, 90);
  }
  QFont font("DejaVu Sans", 40, QFont::Bold);
  p.setFont(font);
  p.setPen(QColor(0xe6, 0xe6, 0xe6));
  p.drawText(QRect(0, 90, image.width(), 80), Qt::AlignCenter, "ORVATO");
  return image;
}

QImage dialogButton(const QColor& top, const QColor& bottom, const QColor& border) {
  QImage image(75, 23, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, image.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setBrush(fill);
  p.setPen(border);
  p.drawRoundedRect(QRectF(0.5, 0.5, 74, 22), 3, 3);
  return image;
}

// The down arrow of the dark combo boxes.
QImage comboArrow() {
  QImage image(12, 8, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe6, 0xe6, 0xe6));
  const QPointF arrow[] = {{1, 1.5}, {11, 1.5}, {6, 7}};
  p.drawPolygon(arrow, 3);
  return image;
}

// The quit box's icon: an amber warning triangle with an exclamation mark,
// to stand on the boxes' black background.
QImage warningSign() {
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPen edge(QColor(0xff, 0xc8, 0x40), 3.0);
  edge.setJoinStyle(Qt::RoundJoin);
  p.setPen(edge);
  p.setBrush(QColor(0xf0, 0xa0, 0x10));
  const QPointF triangle[] = {{24, 4}, {45, 43}, {3, 43}};
  p.drawPolygon(triangle, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x10, 0x10, 0x10));
  p.drawRoundedRect(QRectF(21.5, 15, 5, 17), 2.5, 2.5);
  p.drawEllipse(QPointF(24, 37.5), 3, 3);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  bool ok = save(splash(), root, "main/res/splashscreen.png");
  ok &= save(dialogButton(QColor(0x50, 0x50, 0x58), QColor(0x28, 0x28, 0x2e), QColor(0x70, 0x70, 0x78)),
             root, "closeDialog/res/btn_normal.png");
  ok &= save(dialogButton(QColor(0x60, 0x68, 0x78), QColor(0x30, 0x38, 0x48), QColor(0x00, 0xa8, 0xff)),
             root, "closeDialog/res/btn_hover.png");
  ok &= save(dialogButton(QColor(0x20, 0x20, 0x24), QColor(0x40, 0x40, 0x48), QColor(0x00, 0xa8, 0xff)),
             root, "closeDialog/res/btn_pressed.png");
  ok &= save(dialogButton(QColor(0x30, 0x30, 0x30), QColor(0x28, 0x28, 0x28), QColor(0x40, 0x40, 0x40)),
             root, "closeDialog/res/btn_disabled.png");
  ok &= save(warningSign(), root, "closeDialog/res/warning_sign.png");
  ok &= save(comboArrow(), root, "sampler/arrow_combo_settings.png");
  return ok ? 0 : 1;
}
