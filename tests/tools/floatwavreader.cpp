/*
 * Loads the whole file into memory and walks its chunks, filling a Sound as it meets the format
 * and the samples.
 */
#include "tests/tools/floatwavreader.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

namespace dj::test {

Sound readFloatWav(const QString& path) {
  Sound wav;
  wav.rate = 0;
  wav.channels = 0;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return wav;
  const QByteArray b = file.readAll();
  const auto le32 = [&](qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
  };
  // Chunks start after the 12-byte RIFF header, and each needs 8 bytes for its id and size.
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const QByteArray id = b.mid(at, 4);
    const qsizetype size = le32(at + 4);
    if (id == "fmt ") {
      wav.channels =
          qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at + 10));
      wav.rate = int(le32(at + 12));
    } else if (id == "data") {
      wav.samples.resize(size_t(size / 4));
      std::memcpy(wav.samples.data(), b.constData() + at + 8, wav.samples.size() * 4);
    }
    // An odd chunk has a pad byte its size leaves out: size 5 advances 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return wav;
}

}  // namespace dj::test
