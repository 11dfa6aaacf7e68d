// The GUI thread while the whole program plays: the program's start-up in
// process (MainController::init) under Xvfb, in a private home holding the
// 100,000-track library, with a private JACK dummy server as the output.
// Both decks play generated three-minute tracks with their waveforms for
// 60 s, and every 2 s one scripted step runs, in turn: a panel switch, the
// extended browser on or off, a resize, a search keystroke over the
// library, the settings window opened and closed, a track loaded. The
// stall probe, started once the start-up is over, reports the longest time
// the GUI thread did not run its event loop, its 99th percentile, and the
// longest gap after each kind of step. The machine's load (/proc/loadavg)
// is printed at the run's start and end and with each long gap (as read at
// the step before it), and the summary carries it as counters.
//
// Busy figures are the GUI thread's own processor time, apart from the
// time a busy machine did not schedule it: `<step>_event_busy_ms` is the
// dearest single event the event loop delivered (with the events sent
// inside it) from a step of that kind to the next, `<step>_busy_ms` the
// most processor time between two ticks of the probe after it. A summary
// on stderr gives every figure with the load it was taken at.
//
//   bench_guistall [benchmark flags]   (runs itself under `xvfb-run -a`
//                                       when it has no display)
//
// With GUISTALL_BREAKDOWN=1 in the environment every event the GUI thread
// handles is timed, and each gap over 16 ms is printed with the events that
// took its time: the receiver's class and name and the event's type, with
// the time spent in that event itself (events it sent in turn, as a paint
// its children's, counted apart).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/folders.h"
#include "app/logfile.h"
#include "app/maincontroller.h"
#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/deck.h"
#include "bench/guistall.h"
#include "bench/machineload.h"
#include "bench/privatehome.h"
#include "mainwindow/guiview.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/jackserver.h"

namespace {

using dj::control_value;
using dj::view::GUIView;

constexpr int kRunMs = 60000;
constexpr int kStepMs = 2000;
constexpr int kRate = 44100;

QStringList g_tracks;  // three generated three-minute tracks

// Times every event it delivers on the GUI thread when switched on.
class TimedApplication : public QApplication {
 public:
  struct Record {
    qint64 endNs;      // on the monotonic clock
    qint64 selfNs;     // less the events delivered inside it
    qint64 selfCpuNs;  // the thread's processor time in selfNs
    qint64 cpuNs;      // and in the whole event, with those inside it
    bool outermost;    // delivered by the event loop, not inside an event
    QEvent::Type type;
    QByteArray who;
  };
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (!m_on) {
      if (!m_measuring || m_depth > 0) return QApplication::notify(receiver, event);
      // Only the events the event loop delivers: the processor time of one
      // event, with everything it sent in turn.
      const qint64 startCpu = threadCpuNs();
      ++m_depth;
      const bool done = QApplication::notify(receiver, event);
      --m_depth;
      const qint64 endCpu = threadCpuNs();
      if (m_events.size() < m_events.capacity())
        m_events.push_back({monotonicNs(), endCpu - startCpu});
      return done;
    }
    const QEvent::Type type = event->type();
    // Read before: the event may delete its receiver.
    const char* className = receiver->metaObject()->className();
    const QString name = receiver->objectName();
    const qint64 start = monotonicNs();
    const qint64 startCpu = threadCpuNs();
    m_inner.push_back({0, 0});
    const bool done = QApplication::notify(receiver, event);
    const qint64 end = monotonicNs();
    const qint64 endCpu = threadCpuNs();
    const auto [inner, innerCpu] = m_inner.back();
    m_inner.pop_back();
    if (!m_inner.empty()) {
      m_inner.back().first += end - start;
      m_inner.back().second += endCpu - startCpu;
    } else if (m_events.size() < m_events.capacity()) {
      m_events.push_back({end, endCpu - startCpu});
    }
    const qint64 self = end - start - inner;
    {
      QByteArray who = className;
      if (!name.isEmpty()) who += "/" + name.toUtf8();
      m_records.push_back(
          {end, self, endCpu - startCpu - innerCpu, endCpu - startCpu, m_inner.empty(), type, who});
    }
    return done;
  }
  void switchOn() {
    // Room for every event of the run: growing the list would stall the
    // thread it measures.
    m_records.reserve(2000000);
    m_inner.reserve(64);
    m_on = true;
  }
  bool on() const { return m_on; }
  // The event loop's events, each with the processor time it took: one
  // event (with the events sent inside it) is what holds the thread apart
  // from the machine's load.
  struct Event {
    qint64 endNs;  // on the monotonic clock
    qint64 cpuNs;
  };
  void measureEvents() {
    m_events.reserve(2000000);  // growing would stall the thread it measures
    m_measuring = true;
  }
  const std::vector<Event>& events() const { return m_events; }
  // The `top` events the event loop delivered with the most processor time
  // (with the events sent inside them) that ended in [fromNs, toNs], the
  // dearest first, with their end in seconds from originNs.
  void printDearest(qint64 fromNs, qint64 toNs, qint64 originNs, std::size_t top) const {
    std::vector<const Record*> inside;
    for (const Record& r : m_records)
      if (r.outermost && r.endNs >= fromNs && r.endNs <= toNs) inside.push_back(&r);
    top = std::min(top, inside.size());
    std::partial_sort(inside.begin(), inside.begin() + std::ptrdiff_t(top), inside.end(),
                      [](const Record* a, const Record* b) { return a->cpuNs > b->cpuNs; });
    for (std::size_t i = 0; i < top; ++i) {
      const Record& r = *inside[i];
      const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(int(r.type));
      std::fprintf(stderr, "    busy %5.2f ms  at %7.3f s  %s %s\n", double(r.cpuNs) / 1e6,
                   double(r.endNs - originNs) / 1e9, r.who.constData(),
                   type ? type : std::to_string(int(r.type)).c_str());
      if (i < 3) printInside(r);
    }
  }
  // What an outermost event's own time and the events delivered inside it
  // cost, by receiver and type, the dearest first: which views a frame
  // spends its time on.
  void printInside(const Record& outer) const {
    std::map<std::pair<QByteArray, int>, std::pair<qint64, int>> sums;
    sums[{outer.who + " (itself)", int(outer.type)}] = {outer.selfCpuNs, 1};
    // Records are written as events end, so the events inside come just
    // before their outermost one.
    for (std::ptrdiff_t k = &outer - m_records.data() - 1;
         k >= 0 && !m_records[std::size_t(k)].outermost; --k) {
      const Record& r = m_records[std::size_t(k)];
      auto& sum = sums[{r.who.left(r.who.indexOf('/')), int(r.type)}];
      sum.first += r.selfCpuNs;
      ++sum.second;
    }
    std::vector<std::pair<qint64, std::string>> rows;
    for (const auto& [key, sum] : sums) {
      const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(key.second);
      rows.push_back({sum.first, std::string(key.first.constData()) + " " +
                                     (type ? type : std::to_string(key.second).c_str()) + " x" +
                                     std::to_string(sum.second)});
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < rows.size() && i < 14; ++i)
      std::fprintf(stderr, "        busy %5.2f ms  %s\n", double(rows[i].first) / 1e6,
                   rows[i].second.c_str());
  }
  qint64 firstEndNs() const { return m_records.empty() ? 0 : m_records.front().endNs; }
  // Of the frames (UpdateRequest events the event loop delivered) that
  // ended in [fromNs, toNs], how many painted `who` (a class name) once,
  // twice, three times or more: whether views that move together share
  // their frames.
  std::array<int, 4> framesPainting(const QByteArray& who, qint64 fromNs, qint64 toNs) const {
    std::array<int, 4> frames{};
    int paints = 0;
    for (const Record& r : m_records) {
      if (!r.outermost) {
        if (r.type == QEvent::Paint && r.who.left(r.who.indexOf('/')) == who) ++paints;
        continue;
      }
      if (r.type == QEvent::UpdateRequest && r.endNs >= fromNs && r.endNs <= toNs)
        ++frames[std::size_t(std::min(paints, 3))];
      paints = 0;
    }
    return frames;
  }
  // The events that ended in [fromNs, toNs], grouped by receiver and type,
  // the dearest first.
  void print(qint64 fromNs, qint64 toNs) const { print({{fromNs, toNs}}, 1, 12); }
  // The same over several windows, the times divided by `per`; with
  // `byClass` the receivers of one class go together, whatever their names.
  void print(const std::vector<std::pair<qint64, qint64>>& windows, int per, std::size_t top,
             bool byClass = false) const {
    struct Sum {
      qint64 ns = 0, cpuNs = 0;
      int count = 0;
    };
    std::map<std::pair<QByteArray, int>, Sum> sums;
    for (const Record& r : m_records) {
      const bool inside = std::any_of(windows.begin(), windows.end(), [&](const auto& w) {
        return r.endNs >= w.first && r.endNs <= w.second;
      });
      if (!inside) continue;
      const QByteArray who = byClass ? r.who.left(r.who.indexOf('/')) : r.who;
      Sum& sum = sums[{who, int(r.type)}];
      sum.ns += r.selfNs;
      sum.cpuNs += r.selfCpuNs;
      ++sum.count;
    }
    std::vector<std::pair<Sum, std::string>> rows;
    for (const auto& [key, sum] : sums) {
      const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(key.second);
      rows.push_back({sum, std::string(key.first.constData()) + " " +
                               (type ? type : std::to_string(key.second).c_str()) + " x" +
                               std::to_string(sum.count)});
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
    for (std::size_t i = 0; i < rows.size() && i < top; ++i)
      std::fprintf(stderr, "    %6.2f ms (busy %5.2f)  %s\n", double(rows[i].first.ns) / 1e6 / per,
                   double(rows[i].first.cpuNs) / 1e6 / per, rows[i].second.c_str());
  }

 private:
  bool m_on = false;
  bool m_measuring = false;
  int m_depth = 0;
  std::vector<Event> m_events;
  std::vector<std::pair<qint64, qint64>> m_inner;
  std::vector<Record> m_records;
};

GUIView* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "resizable_skin") return qobject_cast<GUIView*>(widget);
  }
  return nullptr;
}

control_value autoValue() {
  control_value value;
  value.kind = dj::CV_auto;
  value.valid = true;
  return value;
}

control_value textValue(const QString& text) {
  control_value value = autoValue();
  value.kind = dj::CV_string;
  value.text = text;
  return value;
}

// Runs the event loop for `ms`.
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Puts a track on a deck and plays it, as a DJ does from the keyboard:
// through the main window, which hands both actions to the engine.
void loadAndPlay(GUIView* window, int deck, const QString& track) {
  window->receive_action(dj::UI_load, deck, textValue(track));
  window->receive_action(dj::UI_play, deck, autoValue());
}

const char* const kStepNames[] = {"panel_switch", "extended_browser", "resize",
                                  "search_key",   "settings_window",  "track_load"};
constexpr int kStepKinds = 6;

// Whether the deck (0 or 1) plays, asked on the engine's thread.
bool deckPlays(int index) {
  dj::audio::BassControl* engine = dj::audio::BassControl::instance();
  bool playing = false;
  QMetaObject::invokeMethod(
      engine,
      [&] {
        if (dj::audio::Deck* deck = engine->deckAt(index)) playing = deck->isPlaying();
      },
      Qt::BlockingQueuedConnection);
  return playing;
}

// One scripted step of kind `n % 6`, the `n`th of the run.
void runStep(GUIView* window, int n) {
  const int round = n / kStepKinds;
  switch (n % kStepKinds) {
    case 0:
      window->receive_action(dj::UI_show_panel, 1, textValue(round % 2 ? "A_deck" : "A_sampler"));
      break;
    case 1:
      window->receive_action(dj::UI_extend_browser, 0, autoValue());
      break;
    case 2:
      window->resize(round % 2 ? QSize(1920, 1040) : QSize(1600, 900));
      break;
    case 3:
      if (auto* search = window->findChild<QLineEdit*>("searchbar")) {
        // One more letter, or the text cleared every fourth round.
        const bool clear = round % 4 == 3;
        const Qt::Key key = clear ? Qt::Key_Backspace : Qt::Key(Qt::Key_1 + round % 4);
        const QString text = clear ? QString() : QString(QChar('1' + round % 4));
        if (clear) search->selectAll();
        QCoreApplication::postEvent(search,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(search,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
      }
      break;
    case 4:
      dj::settings_manager::instance()->show_window(true);
      QTimer::singleShot(kStepMs / 2,
                         [] { dj::settings_manager::instance()->close_window(false); });
      break;
    case 5:
      loadAndPlay(window, 2, g_tracks[2 - round % 2]);
      break;
  }
}

void BM_GuiThreadWhileBothDecksPlay(benchmark::State& state) {
  GUIView* window = mainWindow();
  if (!window) {
    state.SkipWithError("no main window");
    return;
  }
  if (!window->findChild<QLineEdit*>("searchbar"))
    std::fprintf(stderr, "the window has no search box: the search step does nothing\n");
  for (auto _ : state) {
    const dj::bench::MachineLoad loadBefore = dj::bench::machineLoad();
    dj::bench::printMachineLoad("the start of the run");
    loadAndPlay(window, 1, g_tracks[0]);
    loadAndPlay(window, 2, g_tracks[1]);
    GuiStallProbe probe;
    probe.recordGaps(kRunMs * 2);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> stepStartNs;
    std::vector<dj::bench::MachineLoad> stepLoads;  // read as each step starts
    stepStartNs.reserve(kRunMs / kStepMs + 2);
    stepLoads.reserve(kRunMs / kStepMs + 2);
    int n = 0;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
      stepStartNs.push_back(clock.nsecsElapsed());
      stepLoads.push_back(dj::bench::machineLoad());
      runStep(window, n++);
    });
    steps.start(kStepMs);
    runFor(kRunMs);
    steps.stop();
    // The run counts only when both decks were still playing at its end.
    state.counters["decks_playing"] = int(deckPlays(0)) + int(deckPlays(1));
    probe.stop();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    const dj::bench::MachineLoad loadAfter = dj::bench::machineLoad();
    dj::bench::printMachineLoad("the end of the run");

    // Each gap belongs to the step that ran last before it ended.
    std::array<double, kStepKinds> longestAfter{};
    std::array<double, kStepKinds> busiestAfter{};  // the thread's own CPU time in a gap
    double beforeSteps = 0;
    int over16 = 0;
    for (const GuiStallProbe::Gap& gap : probe.gaps()) {
      const double ms = double(gap.ns) / 1e6;
      if (ms > 16.0) ++over16;
      const auto next = std::upper_bound(stepStartNs.begin(), stepStartNs.end(), gap.endNs);
      const int step = int(next - stepStartNs.begin()) - 1;
      if (ms > 16.0) {
        // Each long gap on its own line, with its end on the monotonic clock
        // (as `perf record -k CLOCK_MONOTONIC` stamps its events), so a
        // trace of the run finds what held the thread.
        std::fprintf(
            stderr, "gap %.1f ms (busy %.1f ms) ending at %.6f s, %.3f s after %s; %s\n", ms,
            double(gap.busyNs) / 1e6, double(probe.monotonicNs(gap.endNs)) / 1e9,
            step < 0 ? double(gap.endNs) / 1e9
                     : double(gap.endNs - stepStartNs[std::size_t(step)]) / 1e9,
            step < 0 ? "the start of the run" : kStepNames[step % kStepKinds],
            dj::bench::describeLoad(step < 0 ? loadBefore : stepLoads[std::size_t(step)]).c_str());
        auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
        if (app->on())
          app->print(probe.monotonicNs(gap.endNs - gap.ns), probe.monotonicNs(gap.endNs));
      }
      if (step < 0) {
        beforeSteps = std::max(beforeSteps, ms);
        continue;
      }
      const int kind = step % kStepKinds;
      longestAfter[kind] = std::max(longestAfter[kind], ms);
      busiestAfter[kind] = std::max(busiestAfter[kind], double(gap.busyNs) / 1e6);
    }
    // Per kind of step, what the 250 ms after it cost on average.
    auto* timed = static_cast<TimedApplication*>(QCoreApplication::instance());
    for (int k = 0; timed->on() && k < kStepKinds; ++k) {
      std::vector<std::pair<qint64, qint64>> windows;
      for (std::size_t i = std::size_t(k); i < stepStartNs.size(); i += kStepKinds) {
        windows.push_back(
            {probe.monotonicNs(stepStartNs[i]), probe.monotonicNs(stepStartNs[i] + 250000000)});
      }
      if (windows.empty()) continue;
      std::fprintf(stderr, "the 250 ms after a %s, per step (%zu steps):\n", kStepNames[k],
                   windows.size());
      timed->print(windows, int(windows.size()), 25);
    }
    if (timed->on()) {
      std::fprintf(stderr, "the whole run, by class of receiver:\n");
      timed->print({{probe.monotonicNs(0), probe.monotonicNs(clock.nsecsElapsed())}}, 1, 15, true);
      const std::array<int, 4> frames = timed->framesPainting(
          "dj::view::rhythm_view", probe.monotonicNs(0), probe.monotonicNs(clock.nsecsElapsed()));
      std::fprintf(stderr, "frames painting no waveform %d, one %d, two %d, more %d\n", frames[0],
                   frames[1], frames[2], frames[3]);
      // From the start-up on: what is prepared after it may run before the
      // steps begin.
      std::fprintf(stderr, "the dearest single events, seconds from the run's start:\n");
      const qint64 runStart = probe.monotonicNs(0);
      timed->printDearest(std::min(runStart, timed->firstEndNs()),
                          probe.monotonicNs(clock.nsecsElapsed()), runStart, 15);
    }
    // Per kind of step, the dearest single event the event loop delivered
    // from that step to the next, and the load read as that step started.
    std::array<double, kStepKinds> eventBusy{};
    std::array<double, kStepKinds> eventLoad{};
    std::vector<double> stepBusy(stepStartNs.size());  // the dearest event of each step
    double longestEventBusy = 0;
    const qint64 runStartNs = probe.monotonicNs(0);
    for (const TimedApplication::Event& event : timed->events()) {
      if (event.endNs < runStartNs) continue;
      const double ms = double(event.cpuNs) / 1e6;
      longestEventBusy = std::max(longestEventBusy, ms);
      const auto next =
          std::upper_bound(stepStartNs.begin(), stepStartNs.end(), event.endNs - runStartNs);
      const int step = int(next - stepStartNs.begin()) - 1;
      if (step < 0) continue;
      stepBusy[std::size_t(step)] = std::max(stepBusy[std::size_t(step)], ms);
      if (ms <= eventBusy[std::size_t(step % kStepKinds)]) continue;
      eventBusy[std::size_t(step % kStepKinds)] = ms;
      eventLoad[std::size_t(step % kStepKinds)] = stepLoads[std::size_t(step)].oneMinute;
    }
    char loads[64];
    std::snprintf(loads, sizeof loads, "load %.2f before, %.2f after", loadBefore.oneMinute,
                  loadAfter.oneMinute);
    std::fprintf(stderr, "summary (%s):\n", loads);
    std::fprintf(stderr, "  longest gap %.1f ms, p99 %.2f ms, p99.9 %.2f ms, %d over 16 ms (%s)\n",
                 probe.longestGapMs(), probe.percentileGapMs(99.0), probe.percentileGapMs(99.9),
                 over16, loads);
    std::fprintf(stderr, "  longest busy gap %.1f ms, dearest event %.1f ms (%s)\n",
                 probe.longestBusyMs(), longestEventBusy, loads);
    // The median over the steps of a kind sets apart what only its first
    // run costs (a window size never had before, a page built once).
    std::array<double, kStepKinds> medianBusy{};
    for (int k = 0; k < kStepKinds; ++k) {
      std::vector<double> ofKind;
      for (std::size_t i = std::size_t(k); i < stepBusy.size(); i += kStepKinds)
        ofKind.push_back(stepBusy[i]);
      if (ofKind.empty()) continue;
      std::nth_element(ofKind.begin(), ofKind.begin() + std::ptrdiff_t(ofKind.size() / 2),
                       ofKind.end());
      medianBusy[std::size_t(k)] = ofKind[ofKind.size() / 2];
    }
    for (int k = 0; k < kStepKinds; ++k)
      std::fprintf(stderr,
                   "  %-16s dearest event %5.1f ms busy (load %.2f), median of its steps "
                   "%5.1f; longest gap %5.1f ms, busiest gap %5.1f ms (%s)\n",
                   kStepNames[k], eventBusy[std::size_t(k)], eventLoad[std::size_t(k)],
                   medianBusy[std::size_t(k)], longestAfter[std::size_t(k)],
                   busiestAfter[std::size_t(k)], loads);
    state.counters["longest_event_busy_ms"] = longestEventBusy;
    state.counters["longest_gap_ms"] = probe.longestGapMs();
    state.counters["longest_busy_ms"] = probe.longestBusyMs();
    state.counters["p99_gap_ms"] = probe.percentileGapMs(99.0);
    state.counters["p999_gap_ms"] = probe.percentileGapMs(99.9);
    state.counters["gaps_over_16ms"] = over16;
    state.counters["steps"] = n;
    state.counters["playing_only_ms"] = beforeSteps;
    for (int k = 0; k < kStepKinds; ++k) {
      state.counters[std::string(kStepNames[k]) + "_ms"] = longestAfter[k];
      state.counters[std::string(kStepNames[k]) + "_busy_ms"] = busiestAfter[k];
      state.counters[std::string(kStepNames[k]) + "_event_busy_ms"] = eventBusy[std::size_t(k)];
      state.counters[std::string(kStepNames[k]) + "_event_busy_median_ms"] =
          medianBusy[std::size_t(k)];
    }
    // The one-minute load average before the run, its lowest and highest
    // as the steps started, and after the run.
    double lowest = loadBefore.oneMinute, highest = loadBefore.oneMinute;
    for (const dj::bench::MachineLoad& load : stepLoads) {
      lowest = std::min(lowest, load.oneMinute);
      highest = std::max(highest, load.oneMinute);
    }
    state.counters["load_1min_before"] = loadBefore.oneMinute;
    state.counters["load_1min_lowest"] = lowest;
    state.counters["load_1min_highest"] = highest;
    state.counters["load_1min_after"] = loadAfter.oneMinute;
  }
}
BENCHMARK(BM_GuiThreadWhileBothDecksPlay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Runs this benchmark again under its own X server.
int underXvfb(int argc, char** argv) {
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                          const_cast<char*>("-s"),
                          const_cast<char*>("-screen 0 1920x1080x24 -dpi 96 -nolisten tcp")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp("xvfb-run", args.data());
  std::perror("xvfb-run");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int prepared = dj::bench::prepareHomeChild(argc, argv);
  if (prepared >= 0) return prepared;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return underXvfb(argc, argv);
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  QTemporaryDir home(QDir::tempPath() + "/orvato-bench-XXXXXX");
  dj::bench::usePrivateHome(home.path());
  dj::test::JackServer jack;
  std::string why;
  if (!jack.start(&why)) {
    std::fprintf(stderr, "no JACK dummy server: %s\n", why.c_str());
    return 1;
  }
  TimedApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  if (!dj::bench::prepareHome()) return 1;
  // Three minutes of a signal that changes all along, so the waveforms
  // have something to draw.
  QDir().mkpath(home.path() + "/Music");
  const std::vector<float> signal = dj::test::testSignal(int64_t(180) * kRate, 2, kRate);
  for (int t = 0; t < 3; ++t) {
    const QString path = home.path() + QString("/Music/track%1.mp3").arg(t + 1);
    const std::string failed =
        dj::test::writeAudioFile(path.toStdString(), "mp3", kRate, 2, signal);
    if (!failed.empty()) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(path), failed.c_str());
      return 1;
    }
    g_tracks << path;
  }
  if (!dj::snd::bindLinkedModules()) return 1;
  // As the program: what it logs goes to its log file too.
  dj::installLogFile(dj::data_folder());

  auto* controller = new dj::main::MainController(nullptr);
  if (!controller->init()) return 1;
  // The start-up is over once the window is on the screen.
  GUIView* window = mainWindow();
  while (window && !window->windowHandle()->isExposed()) runFor(10);
  runFor(500);
  app.measureEvents();
  if (qEnvironmentVariableIntValue("GUISTALL_BREAKDOWN")) app.switchOn();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  delete controller;
  dj::snd::unbindModules();
  dj::removeLogFile();
  return 0;
}
