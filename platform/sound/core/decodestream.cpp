/*
 * Picks a reader for a file and wraps it as a channel. Missing and empty files are turned away
 * first, then the built-in WAV reader gets its chance, and the decoder module is loaded only for
 * what remains. From then on each read, seek and position query goes through the module's function
 * table to the one decoder the channel owns.
 */
#include "platform/sound/core/decodestream.h"

#include <sys/stat.h>

#include "platform/sound/core/corelog.h"
#include "platform/sound/core/decodermodule.h"
#include "platform/sound/core/wavstream.h"

namespace dj::snd::coremodule {

std::unique_ptr<Channel> DecodeStream::open(const std::string& path, uint32_t flags) {
  // What needs no decoder is answered without loading it.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    setLastError(SND_ERROR_FILEOPEN);
    return nullptr;
  }
  if (st.st_size == 0) {
    setLastError(SND_ERROR_EMPTY);
    return nullptr;
  }
  if (WavReader::claims(path)) {
    int error = SND_OK;
    bool otherDecoder = false;
    std::unique_ptr<WavReader> wav = WavReader::open(path, flags, &error, &otherDecoder);
    if (wav) {
      setLastError(SND_OK);
      return std::make_unique<WavStream>(std::move(wav), path);
    }
    // The reader claimed the file but could not open it. Unless it asks for another decoder, its
    // error is final; otherwise the decoder module gets a try.
    if (!otherDecoder) {
      setLastError(error);
      return nullptr;
    }
  }
  const snd_decode_api* api = decoderModule(path.c_str());
  if (!api) return nullptr;
  snd_decoder_info info{};
  int error = SND_OK;
  snd_decoder* decoder = api->open(path.c_str(), flags, &info, &error);
  if (!decoder) {
    // A decoder that fails without giving a reason is reported as an unusable file format.
    setLastError(error != SND_OK ? error : SND_ERROR_FILEFORM);
    return nullptr;
  }
  setLastError(SND_OK);
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<Channel>(new DecodeStream(api, decoder, info, path));
}

DecodeStream::DecodeStream(const snd_decode_api* api, snd_decoder* decoder,
                           const snd_decoder_info& info, const std::string& path)
    : Channel(info.rate, info.channels, info.flags),
      m_api(api),
      m_decoder(decoder),
      m_path(path),
      m_frames(info.frames),
      m_fileSize(info.file_size),
      m_originalBits(info.original_bits) {}

DecodeStream::~DecodeStream() { m_api->close(m_decoder); }

bool DecodeStream::seekFrames(int64_t frame) {
  int error = SND_OK;
  const bool ok = m_api->seek(m_decoder, frame, &error) != 0;
  // Only a failure is recorded, so a successful call does not wipe an earlier error.
  if (error != SND_OK) setLastError(error);
  return ok;
}

int64_t DecodeStream::readFrames(float* out, int64_t frames) {
  int error = SND_OK;
  const int64_t done = m_api->read(m_decoder, out, frames, &error);
  if (error != SND_OK) setLastError(error);
  return done;
}

}  // namespace dj::snd::coremodule
