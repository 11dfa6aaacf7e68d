#pragma once

#include <QString>

#include "tools/render/renderjob.h"

namespace dj::audio {
class BassControl;
}

namespace dj::tools {

// Runs the real engine, with real decks, on the null device faster than
// real time and writes its master output to a float WAV file.
//
// The engine and the decks keep their own threads; the render drives them
// step by step from the calling thread. Each step runs in the engine thread:
// the engine's and the decks' timers are brought up to the step's time on a
// manual clock, the actions due by then reach the engine's action entry,
// every loaded deck's decode ring is waited for until its decoder is done,
// and only then does the null device mix the step's frames. Nothing in the
// output therefore depends on how fast the machine is, and two renders of
// one job give the same file.
//
// Needs the sound layer bound and a QCoreApplication; the engine must not
// exist yet (the render creates it and deletes it again).
class OfflineRenderer {
 public:
  static constexpr int kStepFrames = 256;

  // False with error() when a file does not load (the deck's own message),
  // the engine opened no output, or the file cannot be written.
  bool run(const RenderJob& job);
  QString error() const { return m_error; }
  int sampleRate() const { return m_rate; }

 private:
  bool render(audio::BassControl* engine, const RenderJob& job);

  QString m_error;
  int m_rate = 0;
  int m_channels = 0;
};

}  // namespace dj::tools
