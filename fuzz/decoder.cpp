// The sound layer's decode stream on any file: the bytes as a file of each
// suffix the program plays (the first byte picks it), opened as a deck opens
// a track, read to the end, sought to the middle and read again.

#include <QString>
#include <iterator>
#include <vector>

#include "fuzz/fuzzhome.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace {

// Reads at most `limit` bytes of samples (a short file may claim hours).
void readOn(uint32_t stream, uint64_t limit) {
  std::vector<float> block(4096 * 2 + 3);
  uint64_t total = 0;
  while (total < limit) {
    const int32_t got = dj::snd::core().channelGetData(
        stream, block.data(), uint32_t(block.size() * sizeof(float)) | SND_DATA_FLOAT);
    if (got <= 0) break;
    total += uint64_t(got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Before the first input: one short WAV, so the decoder module (loaded with
// the first file opened) and its coverage are in place from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const uint8_t kWav[] = {1,  // the suffix: wav
                                 'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W', 'A',  'V', 'E',
                                 'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,    1,   0,
                                 0x44, 0xac, 0,   0,   0x88, 0x58, 1, 0, 2,   0,    16,  0,
                                 'd',  'a',  't', 'a', 4,    0,    0, 0, 0,   0x10, 0,   0xf0};
  LLVMFuzzerTestOneInput(kWav, sizeof kWav);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bound = [] {
    dj::fuzz::startApplication();
    return dj::snd::bindLinkedModules();
  }();
  if (!bound || size < 1) return 0;
  static const char* const kSuffixes[] = {"mp3", "wav", "ogg", "m4a",  "flac",
                                          "wma", "aac", "aif", "aiff", "opus"};
  const QString suffix = QString::fromLatin1(kSuffixes[data[0] % std::size(kSuffixes)]);
  const QString path = dj::fuzz::writeInput("sound." + suffix, data + 1, size - 1);
  if (path.isEmpty()) return 0;

  const snd_core_api& core = dj::snd::core();
  const uint32_t stream =
      core.streamCreateFile(path.toUtf8().constData(), 0, 0,
                            SND_UNICODE | SND_STREAM_DECODE | SND_STREAM_PRESCAN |
                                SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE);
  if (!stream) return 0;
  // Ten seconds of stereo sound at 48 kHz each way: a few kilobytes may
  // claim hours, and reading those out is no fault of the decoder's.
  constexpr uint64_t kLimit = 48000ull * 2 * 4 * 10;
  const uint64_t length = core.channelGetLength(stream, SND_POS_BYTE);
  float frequency = 0;
  core.channelGetAttribute(stream, SND_ATTRIB_FREQ, &frequency);
  core.streamGetFilePosition(stream, SND_FILEPOS_SIZE);
  readOn(stream, kLimit);
  if (length != uint64_t(-1)) {
    core.channelSetPosition(stream, length / 2 / 32 * 32, SND_POS_BYTE);
    readOn(stream, kLimit);
    core.channelSetPosition(stream, 0, SND_POS_BYTE);
    readOn(stream, 65536);
  }
  core.streamFree(stream);
  return 0;
}
