/*
 * Plays a render job against the wall clock on the engine's outputs. run() keeps an engine alive
 * for one call; play() opens the outputs, loads the files, lets the caller amend the job, then
 * merges loads, rebuilds and actions into one time-ordered list and works through it. Engine work
 * is passed to the engine's thread by blocking calls, while the calling thread keeps the time.
 * Because those calls block, their lambdas can use the locals here and write results back to them.
 */
#include "tools/soak/liverun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <vector>

#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundapi.h"
#include "tools/render/decktempo.h"
#include "tools/render/padloads.h"
#include "tools/render/renderlibrary.h"

namespace dj::tools {

namespace {

using audio::BassControl;

// Runs f in the engine thread and waits for it.
template <class F>
void inEngine(BassControl* engine, F&& f) {
  // Must not be called from the engine's own thread: a blocking queued call to the thread it is
  // made in deadlocks.
  QMetaObject::invokeMethod(engine, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// One thing the job does at a time: a load, an output rebuild or an action.
struct Event {
  LiveRun::Done::Kind kind;
  // Position in the job's loads, outputRebuilds or actions, whichever kind names.
  size_t index;
  double seconds;
};

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The engine with real decks for one run, torn down again after it.
class Engine {
 public:
  Engine() {
    // Installed before run() first asks for the instance, so it is in place whenever the engine
    // builds its decks.
    BassControl::setDeckFactory(
        [](int number, audio::BassRecordStream* recorder, QObject* parent) -> audio::Deck* {
          return new audio::BassStream(number, recorder, parent);
        });
  }
  ~Engine() {
    // The engine goes first, so the factory is not taken away from a living one.
    BassControl::deleteInstance();
    BassControl::setDeckFactory({});
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

}  // namespace

bool LiveRun::run(const RenderJob& job, const OutputsOpened& opened, const Amend& amend) {
  m_error.clear();
  m_done.clear();
  // Cleared with the rest, so a run that fails before its clock starts does not show the times of
  // the run before.
  m_started = m_ended = 0;
  if (!dj::snd::api().core) {
    m_error = QStringLiteral("the sound layer is not bound");
    return false;
  }
  // Its destructor runs after play() has returned, on failure as well.
  Engine engine;
  return play(BassControl::instance(), job, opened, amend);
}

// The job is taken by value because amend changes it; the caller's own stays as it was.
bool LiveRun::play(BassControl* engine, RenderJob job, const OutputsOpened& opened,
                   const Amend& amend) {
  // The errors the engine reports while a deck loads.
  QString loadError;
  bool loading = false;
  // Declared after loadError and loading, so it is destroyed before them and the handler cannot
  // run with dangling references.
  struct Disconnect {
    QMetaObject::Connection connection;
    ~Disconnect() { QObject::disconnect(connection); }
  } errors;
  // Direct, so an error emitted inside OpenStream is stored before that call returns; a queued one
  // would come after loading was cleared and be dropped.
  errors.connection = QObject::connect(
      engine, &BassControl::send_error, engine,
      [&](DJErrorEnum, int, QVariant value) {
        if (loading) loadError = value.value<UIDJError>().message;
      },
      Qt::DirectConnection);

  bool open = false;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    engine->receivedMixerValuesChanged(job.mixerSettings());
    open = !engine->outputs().empty();
    if (open && opened) opened(engine);
  });
  if (!open) {
    m_error = QStringLiteral("the engine opened no output");
    return false;
  }

  // Loads a file on deck i (0 or 1); engine thread.
  const auto loadDeck = [&](int i, const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    audio::Deck* deck = engine->deckAt(i);
    loading = true;
    loadError.clear();
    const bool loaded = deck && deck->OpenStream(path, unanalysedTrack(path));
    loading = false;
    // The grid is looked up by deck, so a later load on the same deck is given the same entry.
    if (auto* stream = dynamic_cast<audio::BassStream*>(deck); loaded && stream)
      giveTempo(stream, job.grids[size_t(i)], path);
    if (!loaded) {
      m_error =
          loadError.isEmpty() ? QStringLiteral("%1 could not be loaded").arg(path) : loadError;
    }
    return loaded;
  };

  for (int i = 0; i < BassControl::kDeckCount && i < int(job.files.size()); ++i) {
    // An empty name leaves that deck without a file and keeps the positions of the others.
    if (job.files[size_t(i)].isEmpty()) continue;
    bool loaded = false;
    inEngine(engine, [&] { loaded = loadDeck(i, job.files[size_t(i)]); });
    if (!loaded) return false;
  }
  if (!loadPadsAndRows(engine, job, loading, loadError, &m_error)) return false;

  // Runs before the event list is built, so loads and actions it adds are scheduled too.
  if (amend) inEngine(engine, [&] { amend(engine, job); });

  // In time order; among equal times loads, then rebuilds, then actions,
  // each kind in the order given.
  std::vector<Event> events;
  for (size_t i = 0; i < job.loads.size(); ++i)
    events.push_back({Done::Load, i, job.loads[i].seconds});
  for (size_t i = 0; i < job.outputRebuilds.size(); ++i)
    events.push_back({Done::Rebuild, i, job.outputRebuilds[i]});
  for (size_t i = 0; i < job.actions.size(); ++i)
    events.push_back({Done::Action, i, job.actions[i].seconds});
  // Ties on time fall to the order of the Kind enum, then to the index. No two events compare
  // equal, so the unstable sort still gives one fixed order.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
  });

  m_done.reserve(events.size());
  QElapsedTimer wall;
  // Two clocks start together: this timer drives the schedule, and steadyNanos() gives the times
  // reported to the caller.
  wall.start();
  m_started = steadyNanos();
  const auto now = [&] { return double(wall.nsecsElapsed()) * 1e-9; };
  size_t next = 0;
  bool failed = false;
  // A run that fell behind (a loaded machine) still does every event of the
  // set, late, before it ends.
  const auto due = [&] { return next < events.size() && events[next].seconds < job.seconds; };
  while (!failed && (now() < job.seconds || due())) {
    // Events that are overdue run back to back, since the continue below skips the wait.
    if (next < events.size() && events[next].seconds <= now()) {
      const Event& e = events[next++];
      // The start is taken before the hop to the engine thread, so the recorded span includes the
      // time that thread needed to get to it.
      Done done{e.kind, e.kind == Done::Action ? job.actions[e.index] : RenderJob::Action{},
                steadyNanos(), 0};
      inEngine(engine, [&] {
        switch (e.kind) {
          case Done::Load:
            // The job numbers decks from 1, so deck 1 becomes index 0. A failed load ends the
            // loop, but is still recorded in m_done.
            failed = !loadDeck(job.loads[e.index].deck - 1, job.loads[e.index].file);
            break;
          case Done::Rebuild:
            engine->applyOutputsSettings();
            // A rebuild that leaves no output is not announced, and the run goes on.
            if (opened && !engine->outputs().empty()) opened(engine);
            break;
          case Done::Action: {
            const RenderJob::Action& a = job.actions[e.index];
            engine->received_ui_action(a.action, a.channel, a.value);
            break;
          }
        }
      });
      done.to = steadyNanos();
      m_done.push_back(done);
      continue;
    }
    // Until the next event is due, at most a few milliseconds.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double until =
        std::min(job.seconds, next < events.size() ? events[next].seconds : job.seconds);
    // An event 12 ms away is reached in waits of about 5, 5 and 2 ms, so Qt events are handled in
    // between. The lower bound covers a time that passed while they were.
    const double wait = std::clamp(until - now(), 0.0, 0.005);
    if (wait > 0.0) QThread::usleep(static_cast<unsigned long>(wait * 1e6));
  }
  m_ended = steadyNanos();
  return !failed;
}

}  // namespace dj::tools
