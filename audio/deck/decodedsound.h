#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace dj::audio {

// A short sound file decoded whole into memory: interleaved stereo floats.
// Never changed once made, so every pad and sequencer row holding the same
// file reads one copy.
struct DecodedSound {
  std::vector<float> data;
  int64_t frames = 0;
  int sampleRate = 44100;
};

// The decoded sounds loaded now, by file: a pad or row loading a file that
// another one holds takes its copy in place of decoding the file again. A
// copy goes with the last holder; one of a file changed since it was
// decoded (its size or time) is not handed out again.
//
// Threads: any control thread. The mixing thread reads a copy through the
// holder's voice and never holds one itself, so a copy is never freed there.
class DecodedSounds {
 public:
  // The copy of `path` some holder has, or null.
  static std::shared_ptr<const DecodedSound> find(const QString& path);
  // Makes `sound`, decoded from `path`, the copy others find; when another
  // was kept meanwhile, that one is returned and `sound` dropped.
  static std::shared_ptr<const DecodedSound> keep(const QString& path, DecodedSound sound);
};

}  // namespace dj::audio
