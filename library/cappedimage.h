#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace dj::dbase {

// Decodes pictures that come from outside (tag pictures, cover files) with
// limits, so a hostile or broken picture costs little: more than
// kMaxPictureBytes of data is not looked at, a picture above kMaxPictureSide
// pixels a side is refused, larger ones are decoded scaled to fit
// kMaxDecodedSide x kMaxDecodedSide, and no decode may allocate more than
// kMaxDecodeBytes. The format is detected from the bytes. Every failure gives
// a null image. Any thread.
class CappedImage {
 public:
  static constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;
  static constexpr int kMaxPictureSide = 8192;
  static constexpr int kMaxDecodedSide = 2048;
  static constexpr qint64 kMaxDecodeBytes = 64 * 1000 * 1000;

  static QImage decode(const QByteArray& bytes);
  // Reads the file (refused unread when it is larger than kMaxPictureBytes).
  static QImage load(const QString& path);
};

}  // namespace dj::dbase
