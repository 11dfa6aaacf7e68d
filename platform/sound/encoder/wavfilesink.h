#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sound/encoder/encodersink.h"
#include "platform/sound/encoder/wavheader.h"

namespace dj::snd::encodermodule {

// Writes a WAV file whose header is patched when it is finished. A file
// never passes `partBytes` (just below 4 GiB by default, where the sizes of
// a WAV header end): the audio continues in "<name>-2.wav", "<name>-3.wav"...
class WavFileSink final : public EncoderSink {
 public:
  // Null (errno kept) when the first file cannot be created.
  static std::unique_ptr<WavFileSink> create(const std::string& path, const PcmFormat& format,
                                             uint64_t partBytes);
  ~WavFileSink() override;

  bool write(const uint8_t* data, size_t bytes) override;
  bool finish() override;
  uint64_t bytesOut() const override { return m_bytesOut; }

  static std::string partPath(const std::string& path, int part);

 private:
  WavFileSink(const std::string& path, const PcmFormat& format, uint64_t partBytes);
  bool openPart();
  bool closePart();

  std::string m_path;
  PcmFormat m_format;
  uint64_t m_partBytes;
  uint64_t m_headerBytes = 0;
  int m_part = 1;
  std::FILE* m_file = nullptr;
  uint64_t m_dataBytes = 0;  // audio bytes in the current part
  uint64_t m_bytesOut = 0;
  bool m_failed = false;
};

}  // namespace dj::snd::encodermodule
