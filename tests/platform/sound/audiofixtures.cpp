/*
 * Builds test signals and ID3v2 tags in memory, locates media files in the build tree, and writes
 * audio files through an encoder module loaded on demand. The first write loads the module and
 * keeps its function pointer; later writes reuse it. A failed load is kept too, and each write
 * then returns its message.
 */
#include "tests/platform/sound/audiofixtures.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace dj::test {

// Interleaved and repeatable: equal arguments give equal samples. Peaks stay below 0.75 * 0.9 *
// 0.8 = 0.54, so nothing clips.
std::vector<float> testSignal(int64_t frames, int channels, int rate) {
  std::vector<float> out(size_t(frames) * channels);
  for (int64_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double envelope = 0.6 + 0.3 * std::sin(2 * M_PI * 0.7 * t);
    for (int c = 0; c < channels; ++c) {
      // Each channel has its own pitch, 220 Hz then 477 Hz, so swapped channels show.
      const double f = 220.0 * (c + 1) + 37.0 * c;
      const double v =
          std::sin(2 * M_PI * f * t) * 0.5 + 0.25 * std::sin(2 * M_PI * (f * 2.71 + 13) * t + c);
      out[size_t(i) * channels + c] = float(v * envelope * 0.8);
    }
  }
  return out;
}

// The declared size exceeds the real body by claimedPastFrames. A frame takes 10 header and 19
// payload bytes, so two make 58.
std::string id3v2Tag(int frames, int claimedPastFrames) {
  std::string body;
  for (int i = 0; i < frames; ++i) {
    char payload[32];
    const int n = std::snprintf(payload, sizeof payload, "%cname%07d%cvalue%c", 0, i, 0, 0);
    body += "TXXX";
    for (int shift : {24, 16, 8, 0}) body += char((n >> shift) & 0xFF);
    body += std::string(2, '\0');
    body.append(payload, size_t(n));
  }
  const size_t claimed = body.size() + size_t(claimedPastFrames);
  std::string tag = "ID3";
  tag += char(3);
  tag += std::string(2, '\0');
  // Tag sizes carry seven bits per byte: 300 becomes 0, 0, 2, 44. The version 2.3 frame sizes
  // above use all eight.
  for (int shift : {21, 14, 7, 0}) tag += char((claimed >> shift) & 0x7F);
  return tag + body;
}

namespace {

// The writer module, from the build's lib folder: every program that links
// the fixtures (tests, benchmarks, fuzz replays) sits one folder below the
// build's top. Loaded once, kept for the process.
struct Writer {
  // Null exactly when error holds a reason.
  AudioFileWriter write = nullptr;
  std::string error;
};

const Writer& writer() {
  static const Writer loaded = [] {
    Writer w;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const std::string module =
        (self.parent_path().parent_path() / "lib" / "liborvato_sound_fixture_writer.so").string();
    // RTLD_NOW makes unresolved symbols fail here, not in mid-call. The handle stays open because
    // the returned pointer leads into the module.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      w.error = std::string("the fixture writer did not load: ") + ::dlerror();
      return w;
    }
    using Entry = AudioFileWriter (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "orvato_test_audio_file_writer"));
    if (entry) w.write = entry();
    if (!w.write) w.error = "the fixture writer has no entry point: " + module;
    return w;
  }();
  return loaded;
}

}  // namespace

std::string mediaFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // A program at build/tests/x gets build/test-media/name.
  return (self.parent_path().parent_path() / "test-media" / name).string();
}

std::string writeAudioFile(const std::string& path, const std::string& kindName, int rate,
                           int channels, const std::vector<float>& samples) {
  return writeAudioFile(path, kindName, rate, channels, samples, AudioFileTags{});
}

std::string writeAudioFile(const std::string& path, const std::string& kindName, int rate,
                           int channels, const std::vector<float>& samples,
                           const AudioFileTags& tags) {
  const Writer& w = writer();
  if (!w.write) return w.error;
  return w.write(path, kindName, rate, channels, samples, tags);
}

}  // namespace dj::test
