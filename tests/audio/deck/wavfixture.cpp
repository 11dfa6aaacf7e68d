/*
 * Builds interleaved float sound from a function of frame and channel and writes it as a WAV file.
 * The writer puts a 44-byte header together field by field, converts the samples to little-endian
 * in a second buffer, and writes the two one after the other.
 */
#include "tests/audio/deck/wavfixture.h"

#include <QFile>
#include <QtEndian>
#include <bit>

namespace dj::test {

Sound makeSound(int rate, int channels, int64_t frames,
                const std::function<float(int64_t frame, int channel)>& sample) {
  Sound sound;
  sound.rate = rate;
  sound.channels = channels;
  sound.samples.resize(size_t(frames) * channels);
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) sound.samples[size_t(f) * channels + c] = sample(f, c);
  return sound;
}

namespace {

void put16(QByteArray& out, quint16 v) {
  v = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&v), 2);
}

void put32(QByteArray& out, quint32 v) {
  v = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&v), 4);
}

}  // namespace

bool writeFloatWav(const QString& path, const Sound& sound) {
  const quint32 dataBytes = quint32(sound.samples.size() * sizeof(float));
  QByteArray header;
  header.append("RIFF");
  // The RIFF size leaves out the 8 bytes up to and including itself: 44 - 8 = 36.
  put32(header, 36 + dataBytes);
  header.append("WAVEfmt ");
  put32(header, 16);
  put16(header, 3);  // IEEE float
  put16(header, quint16(sound.channels));
  put32(header, quint32(sound.rate));
  put32(header, quint32(sound.rate * sound.channels * 4));
  put16(header, quint16(sound.channels * 4));
  put16(header, 32);
  header.append("data");
  put32(header, dataBytes);

  QByteArray data(qsizetype(dataBytes), Qt::Uninitialized);
  auto* out = reinterpret_cast<quint32*>(data.data());
  // The bit cast keeps the float's pattern, so the byte order is changed without converting the
  // number.
  for (size_t i = 0; i < sound.samples.size(); ++i)
    out[i] = qToLittleEndian(std::bit_cast<quint32>(sound.samples[i]));

  QFile file(path);
  // A short write counts as failure too, and the samples are not tried after a failed header.
  return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() &&
         file.write(data) == data.size();
}

}  // namespace dj::test
