// sndprobe: what the sound layer makes of audio files (rate, channels,
// exact length, file size, the time a full decode takes), or the error code
// when it refuses one.
//
//   sndprobe FILE...

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"

namespace {

// Everything the layer says, the decoder's own debug notes on a file it
// refuses included: a probe is where they are wanted.
void logToStderr(void*, int, const char* message) { std::fprintf(stderr, "  log: %s\n", message); }

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  if (!dj::snd::bindLinkedModules(logToStderr, nullptr)) {
    std::fprintf(stderr, "sound modules failed to initialise\n");
    return 1;
  }
  const snd_core_api& core = dj::snd::core();
  int failures = 0;
  std::vector<float> block(65536);
  for (int i = 1; i < argc; ++i) {
    const auto opening = std::chrono::steady_clock::now();
    const uint32_t h = core.streamCreateFile(
        argv[i], 0, 0, SND_STREAM_DECODE | SND_STREAM_PRESCAN | SND_SAMPLE_FLOAT);
    const double openMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening)
            .count();
    if (!h) {
      std::printf("%s: error %d\n", argv[i], core.errorGetCode());
      ++failures;
      continue;
    }
    snd_channel_info info{};
    core.channelGetInfo(h, &info);
    const uint64_t bytes = core.channelGetLength(h, SND_POS_BYTE);
    const uint64_t frames = bytes / (4 * info.chans);
    const auto decoding = std::chrono::steady_clock::now();
    uint64_t decoded = 0;
    for (int32_t got; (got = core.channelGetData(h, block.data(), uint32_t(block.size() * 4))) > 0;)
      decoded += uint64_t(got) / (4 * info.chans);
    const double decodeS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - decoding).count();
    std::printf(
        "%s: %u Hz, %u ch, %u bits, %llu frames (%.3f s), %llu bytes; open %.2f ms, decode %.0fx "
        "real time%s\n",
        argv[i], info.freq, info.chans, info.origres, static_cast<unsigned long long>(frames),
        core.channelBytes2Seconds(h, bytes),
        static_cast<unsigned long long>(core.streamGetFilePosition(h, SND_FILEPOS_SIZE)), openMs,
        decodeS > 0 ? double(decoded) / info.freq / decodeS : 0.0,
        decoded == frames ? "" : " (decoded length differs!)");
    core.streamFree(h);
  }
  dj::snd::unbindModules();
  return failures ? 1 : 0;
}
