// Pictures from outside (tag pictures, cover files) through the capped
// image loader, which refuses what would decode too large.

#include <QByteArray>
#include <QImage>

#include "fuzz/fuzzhome.h"
#include "library/cappedimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QImage image = dj::dbase::CappedImage::decode(
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
  (void)image;
  return 0;
}
