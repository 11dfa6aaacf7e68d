#include "platform/sound/encoder/wavfilesink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
  // Unbuffered: the writer hands over 64 KiB blocks, and what a failed
  // write left on the disk is what the header then counts.
  std::setvbuf(m_file, nullptr, _IONBF, 0);
  const auto header = wavHeader(m_format, 0, false);
  m_dataBytes = 0;
  m_headerData = 0;
  if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size()) {
    fail();
    return false;
  }
  m_bytesOut += header.size();
  return true;
}

// The header for the audio written so far, put in place without moving
// the file's position.
bool WavFileSink::writeHeader() {
  const auto header = wavHeader(m_format, m_dataBytes, false);
  if (::pwrite(fileno(m_file), header.data(), header.size(), 0) != ssize_t(header.size()))
    return false;
  m_headerData = m_dataBytes;
  return true;
}

void WavFileSink::fail() {
  if (!m_failed) m_error = errno;
  m_failed = true;
}

bool WavFileSink::closePart() {
  if (!m_file) return true;
  // A write that failed part-way may have left part of a frame.
  bool ok = !m_failed || ::ftruncate(fileno(m_file), off_t(m_headerBytes + m_dataBytes)) == 0;
  ok = writeHeader() && ok;
  ok = (std::fclose(m_file) == 0) && ok;
  m_file = nullptr;
  return ok;
}

bool WavFileSink::write(const uint8_t* data, size_t bytes) {
  if (m_failed || !m_file) return false;
  const uint64_t frame = m_format.frameBytes();
  const uint64_t room =
      m_partBytes > m_headerBytes ? (m_partBytes - m_headerBytes) / frame * frame : frame;
  const uint64_t refresh = uint64_t(kHeaderRefreshSeconds) * m_format.rate * frame;
  while (bytes > 0) {
    if (m_dataBytes >= room) {
      ++m_part;
      if (!closePart() || !openPart()) {
        fail();
        return false;
      }
    }
    const size_t n = size_t(std::min<uint64_t>(bytes, room - m_dataBytes));
    const size_t written = std::fwrite(data, 1, n, m_file);
    if (written != n) {
      fail();
      m_dataBytes += written / frame * frame;
      m_bytesOut += written;
      return false;
    }
    m_dataBytes += n;
    m_bytesOut += n;
    data += n;
    bytes -= n;
  }
  // A header that stays a little behind is rewritten; one that cannot be is
  // left to the close.
  if (m_dataBytes - m_headerData >= refresh) writeHeader();
  return true;
}

bool WavFileSink::finish() {
  const bool ok = closePart();
  return ok && !m_failed;
}

}  // namespace dj::snd::encodermodule
