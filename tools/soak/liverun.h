#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/render/renderjob.h"

namespace dj::audio {
class BassControl;
}

namespace dj::tools {

// Plays a render job in real time on the outputs the engine's settings name
// (a sound card or a JACK server), with real decks: the job's files load
// before the start, its loads, output rebuilds and actions reach the engine
// thread at their wall-clock times, as a DJ's hands would; its pads and
// sequencer rows load after the decks' files. The job's output file is not
// used.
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

  // What the last run did on the engine thread once its clock started, in
  // order, with when each began and returned (steady-clock nanoseconds).
  struct Done {
    enum Kind { Load, Rebuild, Action } kind = Action;
    RenderJob::Action action;  // the action, for an Action
    int64_t from = 0;
    int64_t to = 0;
  };
  const std::vector<Done>& done() const { return m_done; }
  // When the last run's clock started and stopped (steady-clock nanoseconds).
  int64_t startedAt() const { return m_started; }
  int64_t endedAt() const { return m_ended; }

 private:
  bool play(audio::BassControl* engine, RenderJob job, const OutputsOpened& opened,
            const Amend& amend);

  QString m_error;
  std::vector<Done> m_done;
  int64_t m_started = 0;
  int64_t m_ended = 0;
};

}  // namespace dj::tools
