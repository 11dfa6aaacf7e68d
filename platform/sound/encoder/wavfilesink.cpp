#include "platform/sound/encoder/wavfilesink.h"

#include <algorithm>

namespace dj::snd::encodermodule {

WavFileSink::WavFileSink(const std::string& path, const PcmFormat& format, uint64_t partBytes)
    : m_path(path), m_format(format), m_partBytes(partBytes) {
  m_headerBytes = wavHeader(format, 0, false).size();
}

WavFileSink::~WavFileSink() {
  if (m_file) std::fclose(m_file);
}

std::unique_ptr<WavFileSink> WavFileSink::create(const std::string& path, const PcmFormat& format,
                                                 uint64_t partBytes) {
  std::unique_ptr<WavFileSink> sink(new WavFileSink(path, format, partBytes));
  if (!sink->openPart()) return nullptr;
  return sink;
}

std::string WavFileSink::partPath(const std::string& path, int part) {
  if (part <= 1) return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasSuffix ? path.substr(0, dot) : path;
  const std::string suffix = hasSuffix ? path.substr(dot) : std::string();
  return stem + "-" + std::to_string(part) + suffix;
}

bool WavFileSink::openPart() {
  m_file = std::fopen(partPath(m_path, m_part).c_str(), "wb");
  if (!m_file) return false;
  const auto header = wavHeader(m_format, 0, false);
  m_dataBytes = 0;
  if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size()) return false;
  m_bytesOut += header.size();
  return true;
}

bool WavFileSink::closePart() {
  if (!m_file) return true;
  bool ok = std::fflush(m_file) == 0;
  const auto header = wavHeader(m_format, m_dataBytes, false);
  ok = ok && std::fseek(m_file, 0, SEEK_SET) == 0 &&
       std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
  ok = (std::fclose(m_file) == 0) && ok;
  m_file = nullptr;
  return ok;
}

bool WavFileSink::write(const uint8_t* data, size_t bytes) {
  if (m_failed || !m_file) return false;
  const uint64_t frame = m_format.frameBytes();
  const uint64_t room =
      m_partBytes > m_headerBytes ? (m_partBytes - m_headerBytes) / frame * frame : frame;
  while (bytes > 0) {
    if (m_dataBytes >= room) {
      ++m_part;
      if (!closePart() || !openPart()) {
        m_failed = true;
        return false;
      }
    }
    const size_t n = size_t(std::min<uint64_t>(bytes, room - m_dataBytes));
    if (std::fwrite(data, 1, n, m_file) != n) {
      m_failed = true;
      return false;
    }
    m_dataBytes += n;
    m_bytesOut += n;
    data += n;
    bytes -= n;
  }
  return true;
}

bool WavFileSink::finish() {
  const bool ok = closePart();
  return ok && !m_failed;
}

}  // namespace dj::snd::encodermodule
