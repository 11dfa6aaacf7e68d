/*
 * Runs a deck's step sequencer: beats from the deck's clock step through a pattern, and rows of
 * short samples sound through one sequencer mixer plugged into the deck mixer. init() must come
 * first, as it builds that mixer and the rows. Each beat then reaches receiveBeatFromTrack(),
 * which offers the current step to the rows and moves it on, while start() and stop() reset it
 * from the engine side. The two sides meet only in the atomics for running, started and step.
 * Changes go out as arranger_property_changed, under the deck's channel or a row's own.
 */
#include "audio/deck/arrangerdeck.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <thread>

#include "app/folders.h"
#include "audio/deck/bassarrangersample.h"
#include "audio/deck/quarterbeatticker.h"
#include "audio/records/basserror.h"
#include "platform/sound/soundapi.h"
#include "platform/system/threadscheduling.h"

namespace dj::audio {

namespace {

const QString kFile = QStringLiteral("arrangerdeck.cpp");
// DECODE makes the mixer a source the deck mixer pulls from. NONSTOP keeps it delivering while no
// voice has anything to play, which is the usual state between hits.
constexpr uint32_t kMixerFlags = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE |
                                 SND_MIXER_NONSTOP;

}  // namespace

ArrangerDeck::ArrangerDeck(QObject* parent) : QThread(parent) {
  // Lives in its own thread, where the deck's beats reach it; it moves
  // before the thread runs.
  moveToThread(this);
  platform::startAs(this, platform::ThreadRole::Decoder);
}

ArrangerDeck::~ArrangerDeck() {
  // Cleared before the loop quits, so a beat still being delivered returns at once instead of
  // giving the rows new hits.
  m_running.store(false, std::memory_order_release);
  quit();
  wait();
  while (isFinished() && !m_finished.load(std::memory_order_acquire)) std::this_thread::yield();
  // Rows go before the mixer: each one takes its voices out of it while the handle is still valid.
  for (BassArrangerSample*& row : m_rows) {
    delete row;
    row = nullptr;
  }
  if (m_sequencerMixer) {
    if (snd::mix().mixerChannelGetMixer(m_sequencerMixer))
      snd::mix().mixerChannelRemove(m_sequencerMixer);
    snd::core().streamFree(m_sequencerMixer);
  }
}

void ArrangerDeck::run() {
  exec();
  // The thread's last write. The destructor waits for it with an acquire load, so all the thread
  // wrote is visible before the members go.
  m_finished.store(true, std::memory_order_release);
}

void ArrangerDeck::flush() {
  // The empty call queues behind the beats already posted, and the caller blocks until it has run.
  // Calling this from the sequencer's own thread would deadlock.
  QMetaObject::invokeMethod(this, [] {}, Qt::BlockingQueuedConnection);
}

// ---------------------------------------------------------------------------
// Mixer

bool ArrangerDeck::init(int channelBase, uint32_t deckMixer, int sampleRate) {
  static const QString where = QStringLiteral("dj::audio::ArrangerDeck::init");
  setObjectName(QStringLiteral("ArrangerDeck%1").arg(channelBase));
  // Taken before the mixer is built, so that only the first successful call loads the default
  // samples and a later one leaves the rows' sounds alone.
  const bool first = m_sequencerMixer == 0;
  m_channelBase = channelBase;
  m_deckMixer = deckMixer;

  // The sequencer mixer is kept while the rate stays; a new rate gets a
  // new one, the rows' voices move to it and only then the old one goes.
  if (!m_sequencerMixer || sampleRate != m_sampleRate) {
    const uint32_t mixer = snd::mix().mixerStreamCreate(uint32_t(sampleRate), 2, kMixerFlags);
    // On failure the old mixer, its rate and the rows' voices stay in use.
    if (!mixer) {
      logBassError(kFile, where, 83);
      return false;
    }
    const uint32_t old = m_sequencerMixer;
    m_sequencerMixer = mixer;
    m_sampleRate = sampleRate;
    for (BassArrangerSample* row : m_rows) {
      if (row) row->replugToNewMixer(mixer);
    }
    if (old) {
      if (snd::mix().mixerChannelGetMixer(old)) snd::mix().mixerChannelRemove(old);
      snd::core().streamFree(old);
    }
    // A new mixer starts at its own default level, so the kept volume is applied again: 50 becomes
    // 0.5.
    snd::core().channelSetAttribute(m_sequencerMixer, SND_ATTRIB_VOL, m_volume / 100.0f);
  }
  for (int r = 0; r < kRows; ++r) {
    if (m_rows[size_t(r)]) continue;
    // With a channel base of 10000 the rows get channels 10001 to 10004. They have no QObject
    // parent; the destructor deletes them.
    auto* row = new BassArrangerSample(channelBase + r + 1, m_sequencerMixer);
    // Passed on in the thread that loads the row: the sequencer's own
    // thread only takes beats.
    connect(row, &BassArrangerSample::sample_error, this, &ArrangerDeck::sample_error,
            Qt::DirectConnection);
    m_rows[size_t(r)] = row;
  }
  // Also true when only the deck mixer changed. A failed plug is logged, but init still returns
  // true.
  if (snd::mix().mixerChannelGetMixer(m_sequencerMixer) != m_deckMixer) {
    if (snd::mix().mixerChannelGetMixer(m_sequencerMixer))
      snd::mix().mixerChannelRemove(m_sequencerMixer);
    if (m_deckMixer &&
        !snd::mix().mixerStreamAddChannel(m_deckMixer, m_sequencerMixer, SND_MIXER_CHAN_BUFFER))
      logBassError(kFile, QStringLiteral("dj::audio::ArrangerDeck::plugToMixer"), 170);
  }
  if (first) loadDefaultSamples();
  return true;
}

void ArrangerDeck::plugToMixer() {
  if (!m_sequencerMixer) return;
  if (m_deckMixer && snd::mix().mixerChannelGetMixer(m_sequencerMixer) != m_deckMixer) {
    if (snd::mix().mixerChannelGetMixer(m_sequencerMixer))
      snd::mix().mixerChannelRemove(m_sequencerMixer);
    if (!snd::mix().mixerStreamAddChannel(m_deckMixer, m_sequencerMixer, SND_MIXER_CHAN_BUFFER))
      logBassError(kFile, QStringLiteral("dj::audio::ArrangerDeck::plugToMixer"), 170);
  }
  // start() goes back to step 0 and waits for a whole beat again.
  if (m_wasRunning)
    start();
  else
    stop();
}

void ArrangerDeck::unplugFromMixer() {
  // Read here for plugToMixer(), which decides by it between start() and stop().
  m_wasRunning = isRunning();
  pause();
  if (m_sequencerMixer && snd::mix().mixerChannelGetMixer(m_sequencerMixer))
    snd::mix().mixerChannelRemove(m_sequencerMixer);
}

// ---------------------------------------------------------------------------
// Transport

void ArrangerDeck::start() {
  m_started.store(false, std::memory_order_release);
  m_step.store(0, std::memory_order_release);
  // Set last: a beat that sees running true also sees the step and the started flag already reset.
  m_running.store(true, std::memory_order_release);
  emit arranger_property_changed(AUDIO_ARRANGER_RUNNING, m_channelBase, true);
}

void ArrangerDeck::stop() {
  m_running.store(false, std::memory_order_release);
  m_step.store(0, std::memory_order_release);
  for (BassArrangerSample* row : m_rows) {
    // Silences hits already handed to the voices, including those still waiting for their time.
    if (row && row->isLoaded()) row->stop();
  }
  emit arranger_property_changed(AUDIO_ARRANGER_RUNNING, m_channelBase, false);
  emit arranger_property_changed(AUDIO_ARRANGER_POSITION, m_channelBase, -1);
}

void ArrangerDeck::pause() {
  // While unplugged the pattern keeps its place and nothing changes that
  // the views show, so nothing is sent.
}

double ArrangerDeck::position() const {
  if (!m_sequencerMixer || !isRunning()) return -1.0;
  const int step = m_step.load(std::memory_order_acquire);
  if (step > 0) return step / double(kSteps);
  // Step 0 means either nothing played yet or the pattern just wrapped; the started flag tells
  // them apart.
  return m_started.load(std::memory_order_acquire) ? 1.0 : 0.0;
}

void ArrangerDeck::receiveBeatFromTrack(long long quarterIndex, double time) {
  if (!isRunning()) return;
  // The pattern starts on a whole beat; a grid not known yet starts nothing.
  if (!m_started.load(std::memory_order_acquire) && (quarterIndex < 0 || quarterIndex % 4 != 0))
    return;
  // Once started, the quarter index no longer matters: each tick moves on one step. Index 8 can
  // start the pattern, 9 has to wait for 12.
  const int step = m_step.load(std::memory_order_acquire);
  // The clock ticks ahead of the deck by its report offset: the step
  // sounds when the deck plays that quarter beat.
  const double sounds = time + QuarterBeatTicker::kReportOffsetSeconds;
  for (BassArrangerSample* row : m_rows) {
    if (row) row->play(step, sounds);
  }
  // After step 3 the next is 4 and 0.25 is sent; after step 15 it wraps to 0 and 1.0 is sent,
  // matching position().
  const int next = (step + 1) % kSteps;
  m_step.store(next, std::memory_order_release);
  m_started.store(true, std::memory_order_release);
  emit arranger_property_changed(AUDIO_ARRANGER_POSITION, m_channelBase,
                                 next == 0 ? 1.0 : next / double(kSteps));
}

// ---------------------------------------------------------------------------
// Rows and state

void ArrangerDeck::setVolume(float volume) {
  // Takes 0 to 1 and keeps 0 to 100, so 0.8 is stored and sent as 80. NaN would pass through clamp
  // unchanged, hence the finite check.
  const float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  m_volume = 100.0f * v;
  emit arranger_property_changed(AUDIO_ARRANGER_VOLUME, m_channelBase, m_volume);
  if (m_sequencerMixer && !snd::core().channelSetAttribute(m_sequencerMixer, SND_ATTRIB_VOL, v))
    logBassError(kFile, QStringLiteral("dj::audio::ArrangerDeck::setVolume"), 374);
}

BassArrangerSample* ArrangerDeck::row(int index) const {
  return index >= 0 && index < kRows ? m_rows[size_t(index)] : nullptr;
}

void ArrangerDeck::loadSample(const QString& path, int index) {
  BassArrangerSample* r = row(index);
  if (!r) return;
  // open() empties the row first, so a failed load loses the previous sound and an empty title is
  // sent.
  const bool loaded = r->open(path);
  emit arranger_property_changed(AUDIO_ARRANGER_TITLE, r->channel(),
                                 loaded ? r->title() : QString());
}

void ArrangerDeck::toggleStep(int index, int step) {
  if (index < 0 || index >= kRows || step < 0 || step >= kSteps) return;
  bool& on = m_patterns[size_t(index)].steps[size_t(step)];
  on = !on;
  for (int r = 0; r < kRows; ++r) {
    // The row packs its pattern into one atomic word, so a beat arriving meanwhile sees the old
    // steps or the new, never a mix.
    if (m_rows[size_t(r)]) m_rows[size_t(r)]->setPattern(m_patterns[size_t(r)]);
  }
  sendState();
}

void ArrangerDeck::sendState() {
  for (int r = 0; r < kRows; ++r) {
    // Computed rather than asked of the row, since patterns are sent even before init() has made
    // the rows.
    const int channel = m_channelBase + r + 1;
    emit arranger_property_changed(AUDIO_ARRANGER_PATTERN, channel,
                                   QVariant::fromValue(m_patterns[size_t(r)]));
    if (m_rows[size_t(r)])
      emit arranger_property_changed(AUDIO_ARRANGER_TITLE, channel, m_rows[size_t(r)]->title());
  }
  emit arranger_property_changed(AUDIO_ARRANGER_RUNNING, m_channelBase, isRunning());
  emit arranger_property_changed(AUDIO_ARRANGER_VOLUME, m_channelBase, m_volume);
}

QStringList ArrangerDeck::defaultSampleFiles() {
  // Made with the factory sounds the first time.
  const QDir folder(common::sequencer_samples_folder());
  const QFileInfoList files = folder.entryInfoList(
      {QStringLiteral("*.wav"), QStringLiteral("*.mp3")},
      QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
  QStringList paths;
  for (const QFileInfo& file : files) paths << file.absoluteFilePath();
  return paths;
}

void ArrangerDeck::loadDefaultSamples() {
  int next = 0;
  for (const QString& file : defaultSampleFiles()) {
    if (next >= kRows) break;
    // A file that fails to open does not use up a row: if the first of five fails, the other four
    // still fill rows 0 to 3.
    if (m_rows[size_t(next)] && m_rows[size_t(next)]->open(file)) ++next;
  }
}

}  // namespace dj::audio
