#include "tools/render/floatwavfile.h"

#include <QByteArray>
#include <QtEndian>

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
  return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) && writeHeader();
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
  const qint64 bytes = qint64(frames) * m_channels * 4;
  if (m_file.write(reinterpret_cast<const char*>(samples), bytes) != bytes) return false;
  m_frames += frames;
  return true;
}

bool FloatWavFile::finish() {
  const bool ok = writeHeader() && m_file.flush();
  m_file.close();
  return ok;
}

}  // namespace dj::tools
