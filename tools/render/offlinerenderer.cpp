#include "tools/render/offlinerenderer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "app/appsettings.h"
#include "app/clock.h"
#include "app/enginetimer.h"
#include "app/settingsmanager.h"
#include "audio/deck/bassarrangersample.h"
#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundapi.h"
#include "tools/render/decktempo.h"
#include "tools/render/floatwavfile.h"
#include "tools/render/padloads.h"
#include "tools/render/renderdevices.h"
#include "tools/render/renderlibrary.h"

namespace dj::tools {

namespace {

using audio::BassControl;

// How long a step waits for a decoder before it mixes what there is: only a
// file that cannot be read any more takes that long.
constexpr qint64 kDecoderWaitMs = 10000;
constexpr uint64_t kLargestWavData = std::numeric_limits<uint32_t>::max() - 64;

// Runs f in the engine thread and waits for it.
template <class F>
void inEngine(BassControl* engine, F&& f) {
  QMetaObject::invokeMethod(engine, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// The render's time, for the clocks that take a plain function.
double renderNow() {
  const common::ManualTimerClock* clock = common::ManualTimerClock::installed();
  return clock ? clock->now() : common::seconds_since_start();
}

// Whether every loaded deck's decoder has nothing left to do. Engine thread.
bool decksSettled(BassControl* engine) {
  for (int i = 0; i < BassControl::kDeckCount; ++i) {
    auto* deck = dynamic_cast<audio::BassStream*>(engine->deckAt(i));
    audio::BassCircularBuffer* ring = deck ? deck->ring() : nullptr;
    if (ring && !ring->isSettled()) return false;
  }
  return true;
}

// The beat clocks look at the render's time and the pads' threads have
// taken every beat they were sent. Engine thread.
void settleClocks(BassControl* engine) {
  std::vector<audio::BassStream*> decks;
  for (int i = 0; i < BassControl::kDeckCount; ++i) {
    if (auto* deck = dynamic_cast<audio::BassStream*>(engine->deckAt(i))) decks.push_back(deck);
  }
  // The beat clocks look at once; their ticks are queued before the flush
  // below.
  for (audio::BassStream* deck : decks) deck->tempoProvider().startStep();
  for (audio::BassStream* deck : decks) deck->tempoProvider().finishStep();
  // Every pad and sequencer thread runs what it was sent so far, all of them
  // at once: the step waits for the slowest, not for the sum of them.
  QSemaphore flushed;
  int threads = 0;
  const auto flush = [&](QObject* thread) {
    QMetaObject::invokeMethod(thread, [&flushed] { flushed.release(); }, Qt::QueuedConnection);
    ++threads;
  };
  for (audio::BassStream* deck : decks) {
    for (int p = 1; p <= 4; ++p) {
      if (audio::BassSample3* pad = deck->pad(p)) flush(pad);
    }
    flush(&deck->sequencer());
  }
  flushed.acquire(threads);
}

// The engine's surroundings for one render, set before the engine is made
// and put back after it is gone.
class RenderSetup {
 public:
  explicit RenderSetup(const common::ManualTimerClock& clock) {
    BassControl::MonitorSources sources;
    sources.timerTicks = true;
    sources.cpuTimes = [] { return platform::CpuTimes{}; };
    sources.batteryPercent = [] { return 100.0f; };
    sources.secondsSinceStart = [&clock] { return clock.now(); };
    BassControl::setMonitorSources(sources);
    audio::SplitterManager::setClock(&renderNow);
    audio::BassSample3::setClock(&renderNow);
    audio::TempoProvider::setStepClock(&renderNow);
    BassControl::setDeckFactory(
        [](int number, audio::BassRecordStream* recorder, QObject* parent) -> audio::Deck* {
          return new audio::BassStream(number, recorder, parent);
        });
  }
  ~RenderSetup() {
    BassControl::deleteInstance();
    BassControl::setDeckFactory({});
    BassControl::setMonitorSources({});
    audio::SplitterManager::setClock(nullptr);
    audio::BassSample3::setClock(nullptr);
    audio::TempoProvider::setStepClock(nullptr);
  }
  RenderSetup(const RenderSetup&) = delete;
  RenderSetup& operator=(const RenderSetup&) = delete;
};

// What the recorder still holds is written, and what it said meanwhile
// (a file it could not write) has reached the engine's listeners.
void drainRecorder(BassControl* engine) {
  QElapsedTimer waited;
  waited.start();
  inEngine(engine, [&] {
    while (engine->recorder()->backlogSeconds() > 0.0 && !waited.hasExpired(kDecoderWaitMs))
      QThread::usleep(200);
  });
  inEngine(engine, [] {});
}

}  // namespace

bool OfflineRenderer::run(const RenderJob& job) {
  m_error.clear();
  if (!dj::snd::api().core) {
    m_error = QStringLiteral("the sound layer is not bound");
    return false;
  }
  // Declared in this order so that the engine goes first, then the
  // devices, then the clock its timers run on.
  if (job.limiter != -1) {
    app_settings::update(
        [&job](published_settings& s) { s.general_options.limiterEnabled = job.limiter == 1; });
  }
  // The recorder's options live in the render's private settings store.
  settings_manager* settings = settings_manager::instance();
  if (!job.recordDirectory.isEmpty()) {
    settings->setValue(Settings_Audio, QStringLiteral("record-directory"),
                       QFileInfo(job.recordDirectory).absoluteFilePath());
  }
  if (job.recordFormat != -1) {
    settings->setValue(Settings_Audio, QStringLiteral("record-format"),
                       QString::number(job.recordFormat));
  }
  if (job.recordSplitKiB > 0.0) {
    settings->setValue(Settings_Audio, QStringLiteral("record-file-size"),
                       QString::number(job.recordSplitKiB, 'f', 0));
  }
  // The playlist's library outlives the engine that asks it.
  std::unique_ptr<RenderLibrary> library;
  if (!job.playlist.isEmpty()) library = std::make_unique<RenderLibrary>(job.playlist);
  common::ManualTimerClock clock;
  RenderDevices devices;
  RenderSetup setup(clock);
  BassControl* engine = BassControl::instance();
  if (library) engine->setLibraryLink(library.get());
  return render(engine, job);
}

bool OfflineRenderer::render(BassControl* engine, RenderJob job) {
  common::ManualTimerClock* clock = common::ManualTimerClock::installed();

  // The errors the engine reports while a deck loads, and the recorder's
  // (a file it could not write): the render then did not make what was
  // asked for.
  QString loadError;
  QString recordError;
  bool loading = false;
  struct Disconnect {
    QMetaObject::Connection connection;
    ~Disconnect() { QObject::disconnect(connection); }
  } errors;
  errors.connection = QObject::connect(
      engine, &BassControl::send_error, engine,
      [&](DJErrorEnum category, int, QVariant value) {
        if (loading) loadError = value.value<UIDJError>().message;
        if (category == DJERROR_RECORDING && recordError.isEmpty())
          recordError = value.value<UIDJError>().message;
      },
      Qt::DirectConnection);

  bool opened = false;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    snd_info info{};
    opened = !engine->outputs().empty() && dj::snd::core().getInfo(&info);
    m_rate = int(info.freq);
    m_channels = int(info.speakers);
  });
  if (!opened || m_rate <= 0 || m_channels <= 0) {
    m_error = QStringLiteral("the engine opened no output");
    return false;
  }
  inEngine(engine, [&] { engine->receivedMixerValuesChanged(job.mixerSettings()); });
  if (job.fadeSeconds >= 0) {
    control_value options;
    options.payload = QVariant::fromValue(AutomixOptions{0, job.fadeSeconds});
    inEngine(engine, [&] { engine->received_ui_action(UI_automix_config, 0, options); });
  }

  // Loads a file on deck i (0 or 1); engine thread.
  const auto loadDeck = [&](int i, const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    audio::Deck* deck = engine->deckAt(i);
    bool loaded = false;
    if (deck) {
      loading = true;
      loaded = deck->OpenStream(path, unanalysedTrack(path));
      loading = false;
      auto* stream = dynamic_cast<audio::BassStream*>(deck);
      if (loaded && stream && stream->scratcher()) stream->scratcher()->setClock(&renderNow);
      if (loaded && stream) giveTempo(stream, job.grids[size_t(i)], path);
    }
    if (!loaded) {
      m_error =
          loadError.isEmpty() ? QStringLiteral("%1 could not be loaded").arg(path) : loadError;
    }
    return loaded;
  };

  for (int i = 0; i < BassControl::kDeckCount; ++i) {
    if (job.files[size_t(i)].isEmpty()) continue;
    bool loaded = false;
    inEngine(engine, [&] { loaded = loadDeck(i, job.files[size_t(i)]); });
    if (!loaded) return false;
  }

  if (!loadPadsAndRows(engine, job, loading, loadError, &m_error)) return false;

  if (m_amend) inEngine(engine, [&] { m_amend(engine, job); });

  const int64_t total = std::llround(job.seconds * m_rate);
  if (uint64_t(total) * uint64_t(m_channels) * 4 > kLargestWavData) {
    m_error = QStringLiteral("%1 seconds do not fit into one WAV file").arg(job.seconds);
    return false;
  }
  FloatWavFile wav(job.output, m_rate, m_channels);
  if (!wav.open()) {
    m_error = QStringLiteral("%1: %2").arg(job.output, wav.errorString());
    return false;
  }

  // Actions in time order (the order given among equal times), each at the
  // first frame at or after its time.
  std::vector<RenderJob::Action> actions = job.actions;
  std::stable_sort(actions.begin(), actions.end(),
                   [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  const auto frameAt = [&](double seconds) { return int64_t(std::ceil(seconds * m_rate - 1e-9)); };
  const auto frameOf = [&](const RenderJob::Action& a) { return frameAt(a.seconds); };
  size_t nextAction = 0;
  // Loads and output rebuilds, each at the first frame at or after its
  // time, before the actions due then.
  std::vector<RenderJob::Load> loads = job.loads;
  std::stable_sort(loads.begin(), loads.end(),
                   [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  std::vector<double> rebuilds = job.outputRebuilds;
  std::sort(rebuilds.begin(), rebuilds.end());
  size_t nextLoad = 0, nextRebuild = 0;
  bool loadFailed = false;

  std::vector<float> block(size_t(m_stepFrames) * size_t(m_channels));
  bool decoderLate = false;
  for (int64_t frame = 0; frame < total;) {
    int64_t end = std::min(total, frame + m_stepFrames);
    Step step;
    step.frame = frame;
    const size_t firstAction = nextAction;
    inEngine(engine, [&] {
      clock->advanceTo(double(frame) / m_rate);
      settleClocks(engine);
      while (nextLoad < loads.size() && frameAt(loads[nextLoad].seconds) <= frame) {
        const RenderJob::Load& l = loads[nextLoad++];
        if (!loadDeck(l.deck - 1, l.file)) loadFailed = true;
        step.loaded = true;
      }
      while (nextRebuild < rebuilds.size() && frameAt(rebuilds[nextRebuild]) <= frame) {
        ++nextRebuild;
        step.rebuilt = true;
        engine->applyOutputsSettings();
      }
      while (nextAction < actions.size() && frameOf(actions[nextAction]) <= frame) {
        const RenderJob::Action& a = actions[nextAction++];
        engine->received_ui_action(a.action, a.channel, a.value);
      }
      if (nextAction < actions.size()) end = std::min(end, frameOf(actions[nextAction]));
      if (nextLoad < loads.size()) end = std::min(end, frameAt(loads[nextLoad].seconds));
      if (nextRebuild < rebuilds.size()) end = std::min(end, frameAt(rebuilds[nextRebuild]));
    });
    // A load the actions started (automix's) opens on the engine's loader:
    // the render goes on once it is in, and what follows it has run.
    for (bool pending = true;;) {
      inEngine(engine, [&] { pending = engine->loadsPending(); });
      if (!pending) break;
      QThread::usleep(100);
    }
    inEngine(engine, [&] {
      // Once a decoder has let the render down (its file went away, or
      // cannot be read further), the render goes on without waiting.
      QElapsedTimer waited;
      waited.start();
      while (!decoderLate && !decksSettled(engine)) {
        if (waited.elapsed() > kDecoderWaitMs) decoderLate = true;
        QThread::usleep(100);
      }
      const auto mix = [&] { dj::snd::core().nullDeviceRender(block.data(), uint32_t(end - frame)); };
      if (m_around) {
        step.frames = int(end - frame);
        step.actions = actions.data() + firstAction;
        step.actionCount = nextAction - firstAction;
        m_around(step, mix);
      } else {
        mix();
      }
      // A recording at render speed would outrun its writer: the render
      // waits for it instead.
      while (engine->recorder()->backlogSeconds() > 1.0) QThread::usleep(200);
    });
    if (loadFailed) return false;
    if (!wav.write(block.data(), end - frame)) {
      // The file is closed whole on what it took: the render's start.
      const QString why = wav.errorString();
      wav.finish();
      m_error = QStringLiteral("%1: %2; it keeps the first %3 s of %4 s")
                    .arg(job.output, why)
                    .arg(double(wav.framesWritten()) / m_rate, 0, 'f', 2)
                    .arg(job.seconds, 0, 'f', 2);
      drainRecorder(engine);
      if (!recordError.isEmpty()) m_error += QStringLiteral("\n") + recordError;
      return false;
    }
    frame = end;
  }
  if (decoderLate)
    std::fprintf(stderr, "render: a deck's decoder fell behind; the output has gaps\n");
  if (!wav.finish()) {
    m_error = QStringLiteral("%1: %2").arg(job.output, wav.errorString());
    return false;
  }
  drainRecorder(engine);
  // Only a recording into a folder the job named is asked for whole (the
  // soak's set presses REC with no folder, to run the recorder's refusal).
  if (!recordError.isEmpty() && !job.recordDirectory.isEmpty()) {
    m_error = QStringLiteral("the recording is not whole: %1").arg(recordError);
    return false;
  }
  return true;
}

}  // namespace dj::tools
