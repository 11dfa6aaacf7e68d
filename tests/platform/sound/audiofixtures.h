#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dj::test {

// Small audio files made at test time with FFmpeg's encoders, so no binary
// fixtures live in the repository. The encoders are in a module of their own
// (liborvato_sound_fixture_writer.so in the build's lib folder), loaded by
// the first file written: a test program that links the fixtures loads
// FFmpeg only in the tests that write one.

// A deterministic signal: a few sines per channel with a slow envelope, so
// every stretch of it differs from its neighbours (a wrong seek shows).
std::vector<float> testSignal(int64_t frames, int channels, int rate);

// Encodes interleaved floats into `path`. `kind` is one of "wav" (32-bit
// float), "wav16", "wav24", "aiff", "flac", "flac24", "mp3", "ogg", "aac" (ADTS),
// "m4a", "wma". Returns an empty string on success, else what failed.
std::string writeAudioFile(const std::string& path, const std::string& kind, int rate, int channels,
                           const std::vector<float>& samples);

// Tags the container's own muxer writes, under FFmpeg's metadata keys
// ("title", "artist", "album", "genre", "date", "comment", "track",
// "composer", "album_artist", or a raw ID3v2 frame id such as "TBPM"):
// ID3v2 of `id3v2Version` (3 or 4) in mp3, ID3v2 in front of ADTS and in
// AIFF, MP4 items, Vorbis comments, ASF attributes, the RIFF INFO list.
struct AudioFileTags {
  std::vector<std::pair<std::string, std::string>> fields;
  int id3v2Version = 4;
};
std::string writeAudioFile(const std::string& path, const std::string& kind, int rate, int channels,
                           const std::vector<float>& samples, const AudioFileTags& tags);

// An ID3v2.3 tag of `frames` user text frames, each of its own name. Its
// size field claims `claimedPastFrames` bytes more than the frames take.
std::string id3v2Tag(int frames, int claimedPastFrames = 0);

// A file of tests/platform/sound/media, as the build copied it; its name
// alone (no check that it exists).
std::string mediaFile(const std::string& name);

// What the writer module hands out.
using AudioFileWriter = std::string (*)(const std::string& path, const std::string& kind, int rate,
                                        int channels, const std::vector<float>& samples,
                                        const AudioFileTags& tags);

}  // namespace dj::test
