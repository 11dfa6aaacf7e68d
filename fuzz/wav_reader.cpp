// The sound layer's built-in WAV reader on any file: opened as the core
// opens a .wav, read to the end, sought to the middle and read again. What
// it accepts must describe a stream the layer can play.

#include <cstdlib>
#include <vector>

#include "fuzz/fuzzhome.h"
#include "platform/sound/decode/wavreader.h"
#include "platform/sound/soundapi.h"

namespace {

// Reads at most `limit` frames (a short file may claim hours).
void readOn(dj::snd::WavReader& reader, int64_t limit) {
  std::vector<float> block(4096 * 8 + 3);
  const int64_t frames = int64_t(block.size() / reader.channels());
  int64_t total = 0;
  int error = SND_OK;
  while (total < limit) {
    const int64_t got = reader.readFrames(block.data(), frames, &error);
    if (got < 0 || got > frames) std::abort();
    if (got == 0) break;
    total += got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    dj::fuzz::startApplication();
    return true;
  }();
  (void)started;
  const QString path = dj::fuzz::writeInput("sound.wav", data, size);
  if (path.isEmpty()) return 0;
  int error = SND_OK;
  bool otherDecoder = false;
  auto reader = dj::snd::WavReader::open(path.toStdString(),
                                         SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_STREAM_PRESCAN,
                                         &error, &otherDecoder);
  if (!reader) {
    if (error == SND_OK) std::abort();
    return 0;
  }
  if (reader->channels() < 1 || reader->channels() > 8 || reader->rate() < 1 ||
      reader->rate() > 384000 || reader->lengthFrames() <= 0)
    std::abort();
  // Ten seconds at 48 kHz each way.
  constexpr int64_t kLimit = 48000 * 10;
  readOn(*reader, kLimit);
  if (!reader->seekFrames(reader->lengthFrames() / 2, &error)) std::abort();
  readOn(*reader, kLimit);
  if (!reader->seekFrames(0, &error)) std::abort();
  readOn(*reader, 4096);
  return 0;
}
