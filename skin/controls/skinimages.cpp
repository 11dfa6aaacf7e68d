/*
 * Turns skin names into decoded pictures through one table keyed by full path, which load and
 * loadPath share.
 */
#include "skin/controls/skinimages.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace dj::view {

namespace {

// A function-local static is built on first use, so pictures can be loaded during static
// initialisation too.
QHash<QString, QImage>& cache() {
  static QHash<QString, QImage> images;
  return images;
}

QImage decode(const QString& path) {
  QImageReader reader(path);
  QImage image = reader.read();
  // Only a path without an extension gets a second try: "knob_01" is tried again as "knob_01.png",
  // while "fader_normal.png" fails at once.
  if (image.isNull() && QFileInfo(path).suffix().isEmpty()) {
    reader.setFileName(path + QStringLiteral(".png"));
    image = reader.read();
  }
  if (image.isNull()) return QImage();
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QString SkinImages::prefix() { return QStringLiteral(":/ResSkin/res/res_skin/"); }

QImage SkinImages::load(const QString& name, const QString& suffix) {
  if (name.isEmpty()) return QImage();
  return loadPath(prefix() + name + suffix);
}

QImage SkinImages::loadPath(const QString& path) {
  auto found = cache().constFind(path);
  if (found != cache().constEnd()) return *found;
  // Misses are kept too, so a missing state picture costs one look.
  return *cache().insert(path, decode(path));
}

void SkinImages::clearCache() { cache().clear(); }

}  // namespace dj::view
