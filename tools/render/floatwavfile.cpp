#include "tools/render/floatwavfile.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>

namespace dj::tools {

namespace {

constexpr int kHeaderBytes = 58;  // RIFF, fmt (18 bytes), fact, data
constexpr uint16_t kIeeeFloat = 3;

void put16(QByteArray& out, uint16_t v) {
  const uint16_t le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, uint32_t v) {
  const uint32_t le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), 4);
}

}  // namespace

FloatWavFile::FloatWavFile(const QString& path, int rate, int channels)
    : m_file(path), m_rate(rate), m_channels(channels) {}

bool FloatWavFile::open() {
  // Unbuffered: a write the file refuses fails as it is made, and the
  // frames before it are known to be in the file.
  return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
         writeHeader();
}

bool FloatWavFile::writeHeader() {
  const uint64_t dataBytes = uint64_t(m_frames) * uint64_t(m_channels) * 4;
  QByteArray h;
  h.reserve(kHeaderBytes);
  h.append("RIFF");
  put32(h, uint32_t(kHeaderBytes - 8 + dataBytes));
  h.append("WAVE");
  h.append("fmt ");
  put32(h, 18);
  put16(h, kIeeeFloat);
  put16(h, uint16_t(m_channels));
  put32(h, uint32_t(m_rate));
  put32(h, uint32_t(m_rate * m_channels * 4));
  put16(h, uint16_t(m_channels * 4));
  put16(h, 32);
  put16(h, 0);
  h.append("fact");
  put32(h, 4);
  put32(h, uint32_t(m_frames));
  h.append("data");
  put32(h, uint32_t(dataBytes));
  return m_file.seek(0) && m_file.write(h) == h.size();
}

bool FloatWavFile::write(const float* samples, int64_t frames) {
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "samples are written as they lie in memory");
  const qint64 frameBytes = qint64(m_channels) * 4;
  const qint64 bytes = qint64(frames) * frameBytes;
  const char* data = reinterpret_cast<const char*>(samples);
  qint64 written = m_file.write(data, bytes);
  // A write cut short (a full disk, the file-size limit) is taken up once
  // more, which fails with the system's reason.
  if (written >= 0 && written < bytes) {
    const qint64 more = m_file.write(data + written, bytes - written);
    if (more > 0) written += more;
  }
  if (written == bytes) {
    m_frames += frames;
    return true;
  }
  m_error = m_file.errorString();
  // A frame the file took only part of goes again: it holds whole ones.
  m_frames += std::max<qint64>(written, 0) / frameBytes;
  m_file.resize(kHeaderBytes + m_frames * frameBytes);
  return false;
}

bool FloatWavFile::finish() {
  const bool ok = writeHeader() && m_file.flush();
  m_file.close();
  return ok;
}

}  // namespace dj::tools
