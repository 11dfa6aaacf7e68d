#pragma once

#include <memory>
#include <string>

#include "platform/sound/core/channel.h"
#include "platform/sound/decode/wavreader.h"

namespace dj::snd::coremodule {

// A plain PCM WAV file as a channel, read by the built-in reader: opening
// one loads no decoder module.
class WavStream final : public Channel {
 public:
  WavStream(std::unique_ptr<WavReader> reader, const std::string& path);

 protected:
  int64_t lengthFrames() override { return m_reader->lengthFrames(); }
  int64_t positionFrames() override { return m_reader->positionFrames(); }
  bool seekFrames(int64_t frame) override;
  int64_t readFrames(float* out, int64_t frames) override;
  const char* fileName() const override { return m_path.c_str(); }
  uint32_t originalResolution() const override { return m_reader->originalResolution(); }
  uint64_t fileSize() const override { return m_reader->fileSize(); }
  uint64_t fileOffset() override { return m_reader->fileOffset(); }

 private:
  std::unique_ptr<WavReader> m_reader;
  std::string m_path;
};

}  // namespace dj::snd::coremodule
