#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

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

  // One mix of the null device: its first frame and length, and what the
  // step did before it (the actions due, in time order).
  struct Step {
    int64_t frame = 0;
    int frames = 0;
    const RenderJob::Action* actions = nullptr;
    std::size_t actionCount = 0;
    bool loaded = false;   // a track load
    bool rebuilt = false;  // the outputs closed and opened again
  };
  // Called in the engine thread for each step with the mix to run, which
  // it must call once: a tool times the mix this way.
  using AroundMix = std::function<void(const Step&, const std::function<void()>& mix)>;
  // Called in the engine thread once the decks' files loaded: adds to the
  // job what depends on the engine.
  using Amend = std::function<void(audio::BassControl*, RenderJob&)>;

  // The most frames a step mixes (a step also ends where an action is due);
  // kStepFrames unless set.
  void setStepFrames(int frames) { m_stepFrames = frames > 0 ? frames : kStepFrames; }
  void setAroundMix(AroundMix around) { m_around = std::move(around); }
  void setAmend(Amend amend) { m_amend = std::move(amend); }

  // False with error() when a file does not load (the deck's own message),
  // the engine opened no output, or the file cannot be written.
  bool run(const RenderJob& job);
  QString error() const { return m_error; }
  int sampleRate() const { return m_rate; }

 private:
  bool render(audio::BassControl* engine, RenderJob job);

  QString m_error;
  int m_stepFrames = kStepFrames;
  AroundMix m_around;
  Amend m_amend;
  int m_rate = 0;
  int m_channels = 0;
};

}  // namespace dj::tools
