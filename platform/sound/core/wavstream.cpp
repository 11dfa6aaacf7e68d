/*
 * Presents a WavReader as a Channel, turning the reader's error codes into the core's last error;
 * a call without an error leaves the earlier code alone.
 */
#include "platform/sound/core/wavstream.h"

#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

// The reader must not be null: the base takes its format from it before m_reader takes it over.
WavStream::WavStream(std::unique_ptr<WavReader> reader, const std::string& path)
    : Channel(reader->rate(), reader->channels(), reader->flags()),
      m_reader(std::move(reader)),
      m_path(path) {}

bool WavStream::seekFrames(int64_t frame) {
  int error = SND_OK;
  const bool ok = m_reader->seekFrames(frame, &error);
  if (error != SND_OK) setLastError(error);
  return ok;
}

int64_t WavStream::readFrames(float* out, int64_t frames) {
  int error = SND_OK;
  const int64_t done = m_reader->readFrames(out, frames, &error);
  if (error != SND_OK) setLastError(error);
  return done;
}

}  // namespace dj::snd::coremodule
