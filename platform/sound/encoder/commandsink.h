#pragma once

#include <sys/types.h>

#include <chrono>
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
  // EFBIG for a program the file-size limit ended (a write past the limit
  // raised SIGXFSZ in it, or in what the script it is ran); 0 otherwise,
  // the program's reason being its own.
  int error() const override { return m_error; }
  const char* stall(bool finishing) const override {
    return finishing ? "its encoder did not end" : "its encoder did not take its input";
  }

 private:
  CommandSink() = default;
  bool writeAll(const uint8_t* data, size_t bytes);
  void closeInput();
  bool sendHeader();  // first thing the program reads; sent from the writer thread
  // Takes the program's exit (waiting at most `bound` for it); false while
  // it still runs.
  bool reap(std::chrono::milliseconds bound);

  pid_t m_pid = -1;
  int m_input = -1;  // our end of the program's standard input
  uint64_t m_bytesOut = 0;
  bool m_failed = false;
  bool m_headerSent = false;
  int m_status = 0;  // the program's wait status once reaped
  int m_error = 0;
  std::vector<uint8_t> m_header;
};

}  // namespace dj::snd::encodermodule
