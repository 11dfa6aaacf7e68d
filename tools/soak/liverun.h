#pragma once

#include <QString>
#include <functional>

#include "tools/render/renderjob.h"

namespace dj::audio {
class BassControl;
}

namespace dj::tools {

// Plays a render job in real time on the outputs the engine's settings name
// (a sound card or a JACK server), with real decks: the job's files load
// before the start, its loads, output rebuilds and actions reach the engine
// thread at their wall-clock times, as a DJ's hands would. The job's output
// file and pads are not used.
//
// Needs the sound layer bound and a QApplication; the engine must not exist
// yet (the run creates it and deletes it again).
class LiveRun {
 public:
  // Called in the engine thread once the outputs are open, and again after
  // each output rebuild (the outputs are new then).
  using OutputsOpened = std::function<void(audio::BassControl*)>;
  // Called in the engine thread once the decks' files loaded, before the
  // clock starts: adds to the job what depends on the engine (its banks'
  // effects).
  using Amend = std::function<void(audio::BassControl*, RenderJob&)>;

  // False with error() when the engine opened no output or a file does not
  // load (the deck's own message).
  bool run(const RenderJob& job, const OutputsOpened& opened = {}, const Amend& amend = {});
  QString error() const { return m_error; }

 private:
  bool play(audio::BassControl* engine, RenderJob job, const OutputsOpened& opened,
            const Amend& amend);

  QString m_error;
};

}  // namespace dj::tools
