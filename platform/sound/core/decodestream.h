#pragma once

#include <memory>
#include <string>

#include "platform/sound/core/channel.h"
#include "platform/sound/decode/decodeapi.h"

namespace dj::snd::coremodule {

// A decoded file: the channel over one decoder of the decoder module, which
// is loaded on the first file that needs it (see decodermodule.h).
class DecodeStream final : public Channel {
 public:
  // Opens `path`: a plain PCM WAV with the built-in reader (a WavStream),
  // anything else with the decoder module. Null with the last error set
  // when it cannot be used.
  static std::unique_ptr<Channel> open(const std::string& path, uint32_t flags);
  ~DecodeStream() override;

 protected:
  int64_t lengthFrames() override { return m_frames; }
  int64_t positionFrames() override { return m_api->position(m_decoder); }
  bool seekFrames(int64_t frame) override;
  int64_t readFrames(float* out, int64_t frames) override;
  const char* fileName() const override { return m_path.c_str(); }
  uint32_t originalResolution() const override { return m_originalBits; }
  uint64_t fileSize() const override { return m_fileSize; }
  uint64_t fileOffset() override { return m_api->fileOffset(m_decoder); }
  const char* tag(const char* key) const override { return m_api->tag(m_decoder, key); }

 private:
  DecodeStream(const snd_decode_api* api, snd_decoder* decoder, const snd_decoder_info& info,
               const std::string& path);

  const snd_decode_api* m_api;
  snd_decoder* m_decoder;
  std::string m_path;
  int64_t m_frames;
  uint64_t m_fileSize;
  uint32_t m_originalBits;
};

}  // namespace dj::snd::coremodule
