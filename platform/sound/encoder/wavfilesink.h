#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sound/encoder/encodersink.h"
#include "platform/sound/encoder/wavheader.h"

namespace dj::snd::encodermodule {

// Writes a WAV file whose header is patched when it is finished, and also
// every `kHeaderRefreshSeconds` of audio on the way: a writer killed
// outright leaves a header that is at most that far behind the audio, not
// one that says the file is empty. A file never passes `partBytes` (just
// below 4 GiB by default, where the sizes of a WAV header end): the audio
// continues in "<name>-2.wav", "<name>-3.wav"...
class WavFileSink final : public EncoderSink {
 public:
  static constexpr uint32_t kHeaderRefreshSeconds = 2;

  // Null (errno kept) when the first file cannot be created.
  static std::unique_ptr<WavFileSink> create(const std::string& path, const PcmFormat& format,
                                             uint64_t partBytes);
  ~WavFileSink() override;

  bool write(const uint8_t* data, size_t bytes) override;
  bool finish() override;
  uint64_t bytesOut() const override { return m_bytesOut; }
  int error() const override { return m_error; }
  const char* stall(bool) const override { return "its disk did not answer"; }

  static std::string partPath(const std::string& path, int part);

 private:
  WavFileSink(const std::string& path, const PcmFormat& format, uint64_t partBytes);
  bool openPart();
  bool closePart();
  bool writeHeader();
  void fail();

  std::string m_path;
  PcmFormat m_format;
  uint64_t m_partBytes;
  uint64_t m_headerBytes = 0;
  int m_part = 1;
  std::FILE* m_file = nullptr;
  uint64_t m_dataBytes = 0;   // audio bytes in the current part
  uint64_t m_headerData = 0;  // the audio bytes the file's header says it holds
  uint64_t m_bytesOut = 0;
  bool m_failed = false;
  int m_error = 0;
};

}  // namespace dj::snd::encodermodule
