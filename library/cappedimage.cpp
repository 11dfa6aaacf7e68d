#include "library/cappedimage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace dj::dbase {

QImage CappedImage::decode(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxPictureBytes) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxPictureSide ||
      size.height() > kMaxPictureSide)
    return {};
  QSize decoded = size;
  if (size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide) {
    decoded = size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio);
    reader.setScaledSize(decoded);
  }
  // A reader that cannot decode at the smaller size decodes the whole
  // picture first and scales it afterwards; that full size is what counts.
  const QSize allocated = reader.supportsOption(QImageIOHandler::ScaledSize) ? decoded : size;
  if (qint64(allocated.width()) * allocated.height() * 4 > kMaxDecodeBytes) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  if (image.size() != decoded)
    image = image.scaled(decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage CappedImage::load(const QString& path) {
  // Only regular files: a pipe or a device would block or never end.
  if (!QFileInfo(path).isFile()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes) return {};
  return decode(file.read(kMaxPictureBytes + 1));
}

}  // namespace dj::dbase
