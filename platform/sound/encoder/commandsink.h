#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sound/encoder/encodersink.h"
#include "platform/sound/encoder/wavheader.h"

namespace dj::snd::encodermodule {

// Runs an encoder program from an argument vector (never a shell) and feeds
// it a WAV stream on its standard input. Its output and messages go to
// /dev/null.
class CommandSink final : public EncoderSink {
 public:
  // Null (errno set) when the program cannot be started.
  static std::unique_ptr<CommandSink> start(const std::vector<std::string>& argv,
                                            const PcmFormat& format);
  ~CommandSink() override;

  bool write(const uint8_t* data, size_t bytes) override;
  bool finish() override;
  uint64_t bytesOut() const override { return m_bytesOut; }

 private:
  CommandSink() = default;
  bool writeAll(const uint8_t* data, size_t bytes);
  void closeInput();
  bool sendHeader();  // first thing the program reads; sent from the writer thread

  pid_t m_pid = -1;
  int m_input = -1;  // our end of the program's standard input
  uint64_t m_bytesOut = 0;
  bool m_failed = false;
  bool m_headerSent = false;
  std::vector<uint8_t> m_header;
};

}  // namespace dj::snd::encodermodule
