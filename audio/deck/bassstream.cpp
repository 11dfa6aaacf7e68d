/*
 * Runs the life of a deck's track and of the mixer it plays through. A load unloads the old track,
 * builds a Playback (decode ring, frame source, scratcher), hands it to a user stream as its data,
 * plugs that stream into the deck mixer and then announces the new state through
 * stream_property_changed. Track and mixer come and go independently: the stream is plugged in by
 * whichever of installPlayback() and createDeckMixer() runs second. What the mixing thread reads
 * is let go only after the stream or mixer using it has been freed, and reports from that thread
 * come back through receiveSoundReport().
 */
#include "audio/deck/bassstream.h"

#include <QMutexLocker>
#include <cmath>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "app/logger.h"
#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/bassdetectbpmthread.h"
#include "audio/deck/bassdetectpeaksthread.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/ringframesource.h"
#include "audio/deck/scratcher.h"
#include "audio/records/basserror.h"
#include "audio/records/deckservices.h"
#include "audio/records/librarylink.h"
#include "platform/sound/soundapi.h"
#include "platform/system/freedmemory.h"
#include "platform/system/threadpriority.h"

namespace dj::audio {

namespace {

const QString kStreamFile = QStringLiteral("BassStream.cpp");

// Shared by the deck mixer and the track's stream, so samples stay float along the whole path, as
// the DSP hooks' float buffers expect.
constexpr uint32_t kDecodeFloatSoftware =
    SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;
// Used at both places that plug the track's stream in, so it makes no difference whether the track
// or the mixer came first.
constexpr uint32_t kDeckInputFlags = 16;
// Compared with == when a track is loaded, so the track record must hold exactly this value;
// anything else counts as a measured loudness.
constexpr float kUnmeasuredLoudness = -9999.0f;
constexpr float kAutoGainReference = -20.5f;

}  // namespace

void installDeckServices() {
  setDeckServices(
      [](const QList<AnalyzeRequest>& requests) -> AnalysisThread* {
        return new BassDetectBPMThread(requests);
      },
      [](const QString& path, AudioMediaInfo& info, QString* unplayable) {
        // Without the sound layer (a tool that never bound it) there is no
        // scan.
        if (!snd::api().core) return false;
        // An empty string means a deck can play the file. The callback's own result only says that
        // the probe ran: a file no deck can play still returns true, with the reason in
        // unplayable.
        const QString why = probeFileInfo(path, info);
        if (unplayable) *unplayable = why;
        return true;
      });
}

// m_library starts at LibraryLink::none() and not at null, because calls such as
// trackLengthCounted() go through it without a test.
BassStream::BassStream(int deckNumber, BassRecordStream* recorder, QObject* parent)
    : SplitterManager(parent), m_recorder(recorder), m_library(LibraryLink::none()) {
  m_deckNumber = deckNumber;
  setObjectName(QStringLiteral("Deck%1").arg(deckNumber));
  // Deck 1 starts with bank 0 on and bank 1 off; every other deck starts the other way round.
  m_bankActive = {deckNumber == 1, deckNumber != 1};
  registerEngineMetaTypes();

  m_pitchBendTimer = new common::EngineTimer(this);
  connect(m_pitchBendTimer, &common::EngineTimer::timeout, this, &BassStream::onTimer_pitch_bend);
  m_scratchTimeoutTimer = new common::EngineTimer(this);
  m_scratchTimeoutTimer->setSingleShot(true);
  connect(m_scratchTimeoutTimer, &common::EngineTimer::timeout, this,
          &BassStream::receive_scratch_timed_out);

  connect(&m_arranger, &ArrangerDeck::arranger_property_changed, this,
          &BassStream::stream_property_changed);
  connect(&m_arranger, &ArrangerDeck::sample_error, this, &BassStream::stream_error);
  connect(&m_tempoProvider, &TempoProvider::beatSignal, &m_arranger,
          &ArrangerDeck::receiveBeatFromTrack);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &BassStream::receiveSettingsChanged);

  scanEffectPlugins();
  emitCueingFlags(false);
  // One unload can start two jobs, the end of the waveform scan and the freeing of the playback;
  // with two threads neither waits for the other.
  m_teardown.setMaxThreadCount(2);
}

// The pads are deleted only after closeDeckMixer(), which still walks them to end their recordings
// and unplug them.
BassStream::~BassStream() {
  close();
  closeDeckMixer();
  qDeleteAll(m_pads);
  m_pads.clear();
  tearDownEffects();
}

// ---------------------------------------------------------------------------
// Wiring

void BassStream::setOutputs(std::vector<AudioMixer*>* outputs) { m_outputs = outputs; }

void BassStream::setHeadphoneLevel(float level) { SetVolumeSplitters(level, true); }

// The pointer leads into the deck itself, so it is valid as long as the deck. Writing through it
// changes the stored value only and runs no setter. The EQ bands give the knob values (0 to 1000,
// middle 500), not the decibel ones.
control_param* BassStream::param(Param which) {
  switch (which) {
    case Param::Volume:
      return &m_volume;
    case Param::VolumeFactor:
      return &m_volumeFactor;
    case Param::Gain:
      return &m_gain;
    case Param::Key:
      return &m_keyShift;
    case Param::Pitch:
      return &m_pitch;
    case Param::Bass:
      return &m_eqValue[0];
    case Param::Mid:
      return &m_eqValue[1];
    case Param::Treble:
      return &m_eqValue[2];
    case Param::Filter:
      return &m_filterAmount;
    case Param::LoopLength:
      return &m_loopLength;
  }
  return nullptr;
}

// The rate is stored first because createDeckMixer() takes it from the member, as it does for any
// later rebuild.
void BassStream::openDeckMixer(int outputSampleRate) {
  m_outputSampleRate = outputSampleRate;
  createDeckMixer();
}

// Builds the whole chain anew, closing an existing mixer first. The result is false only when the
// mixer itself cannot be made; a track stream that fails to plug in is logged and the rest of the
// chain is still built.
bool BassStream::createDeckMixer() {
  static const QString where = QStringLiteral("dj::audio::BassStream::createDeckMixer");
  if (m_mixer) closeDeckMixer();
  const snd_core_api& core = snd::core();
  const snd_mix_api& mix = snd::mix();

  m_mixer = mix.mixerStreamCreate(uint32_t(m_outputSampleRate), 2, kDecodeFloatSoftware);
  if (!m_mixer) {
    logBassError(kStreamFile, where, 413);
    return false;
  }
  for (BassSample3* pad : std::as_const(m_pads)) pad->plugToMixer(m_mixer);
  if (m_stream && !mix.mixerStreamAddChannel(m_mixer, m_stream, kDeckInputFlags)) {
    logBassError(kStreamFile, where, 429);
  }
  // The first argument keeps decks 10000 apart: deck 1 passes 10000, deck 2 passes 20000.
  m_arranger.init(m_deckNumber * 10000, m_mixer, m_outputSampleRate);
  // With no outputs set yet the mixer is made without splitters; reconnectOutputs() can add them
  // later.
  if (m_outputs) CreateSplitters(m_mixer, *m_outputs, m_deckNumber + 1);

  attachEffectBanks();
  setupEq();
  loadPostFilter();
  loadPassFilters();

  m_hooks->gainRamp.target.store(1.0f, std::memory_order_relaxed);
  // These values come from the deck's own members, which outlive any mixer, so the knobs keep
  // their effect when the mixer is rebuilt.
  applyVolumeFactor(float(m_volumeFactor.current));
  setVolume(float(m_volume.current));
  setGain(float(m_gain.current));
  setBass(float(m_eqValue[0].current));
  setMid(float(m_eqValue[1].current));
  setTreble(float(m_eqValue[2].current));
  // A new mixer starts at the deck's gain: ramping from full gain would
  // make its first sound (a pad's, a track's) louder than the rest. The
  // ramp is complete before its hook is set, so no render reads it half
  // made.
  m_hooks->gainRamp.current = m_hooks->gainRamp.target.load(std::memory_order_relaxed);
  // The hook's user data points into m_hooks, so that block must not be replaced while this mixer
  // exists; closeDeckMixer() swaps it only after freeing the mixer.
  m_volumeDsp =
      core.channelSetDSP(m_mixer, &BassStream::volumeDsp, &m_hooks->gainRamp, kVolumeDspPriority);

  // Started last, once the inputs, effects and gain hook are in place, so the outputs never pull
  // from a half-built chain.
  PlaySplitters();
  return true;
}

// Does nothing without a mixer. The track's stream is unplugged but not freed, so a loaded track
// survives and createDeckMixer() plugs it into the next mixer. Failures are logged and the closing
// goes on.
void BassStream::closeDeckMixer() {
  static const QString where = QStringLiteral("dj::audio::BassStream::closeDeckMixer");
  if (!m_mixer) return;
  const snd_mix_api& mix = snd::mix();
  // A recording of this mixer cannot go on into the next one.
  for (BassSample3* pad : std::as_const(m_pads)) {
    // The second argument asks for the recording to be discarded, so a take cut off here does not
    // become the pad's sound.
    finishPadRecording(pad, true);
    pad->unplugFromMixer();
  }
  if (m_stream) {
    // Flag value and mask are the same, so only the pause bit changes; UINT32_MAX is the call's
    // failure result, not a set of flags.
    if (mix.mixerChannelFlags(m_stream, SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE) == UINT32_MAX)
      logBassError(kStreamFile, where, 510);
    if (!mix.mixerChannelRemove(m_stream)) logBassError(kStreamFile, where, 513);
  }
  // The splitters read from the mixer, so they go before it is freed.
  removeSplitters();
  // The kill filters belong to this mixer; the next one gets its own.
  installKillFilters(false);
  snd::core().streamFree(m_mixer);
  m_mixer = 0;
  // The DSP was freed along with its mixer, so the handle is just forgotten.
  m_volumeDsp = 0;
  // A render stalled inside one of the mixer's hooks past that wait may
  // still write what they read: the next mixer's hooks get their own.
  if (RenderGuard::removalUnsettled()) {
    const MixerHooks& old = *m_hooks;
    auto* fresh = new MixerHooks;
    fresh->gainRamp.target.store(old.gainRamp.target.load());
    // The new ramp starts complete, with current equal to target, so the next mixer does not glide
    // to its level.
    fresh->gainRamp.current = fresh->gainRamp.target.load();
    for (size_t bank = 0; bank < old.blend.size(); ++bank) {
      BankBlend& blend = fresh->blend[bank];
      blend.count = old.blend[bank].count;
      // A new buffer is allocated instead of handing over the old one, which the stalled render
      // may still be writing. Its samples need no copying, since the capture hook fills the buffer
      // again with each block.
      if (old.blend[bank].dry) blend.dry = std::make_unique<float[]>(blend.count);
      blend.level.store(old.blend[bank].level.load());
    }
    m_hooks.replace(fresh);
  }
}

// Keeps the deck mixer and only makes its splitters again, sending the volume before they start.
// m_wasPlaying then decides: the track plays on, or its rate is held at 0 and the deck is reported
// as paused.
void BassStream::reconnectOutputs() {
  m_arranger.plugToMixer();
  if (m_mixer && m_outputs) CreateSplitters(m_mixer, *m_outputs, m_deckNumber + 1);
  setVolume(float(m_volume.current));
  PlaySplitters();
  if (m_wasPlaying) {
    play();
  } else {
    if (m_scratcher) m_scratcher->setRate(0.0);
    emit stream_property_changed(AUDIO_PAUSED, m_deckNumber, 0);
  }
}

// ---------------------------------------------------------------------------
// Load and unload

// What prepareStream makes: the playback, or why the file was refused.
struct BassStream::PreparedTrack : Deck::PreparedStream {
  std::unique_ptr<Playback> playback;
  QString error;
};

// Touches no member of the deck, which is what lets it run on any thread. A spare is passed only
// by OpenStream(); prepareStream() passes null because the spare belongs to the deck.
std::unique_ptr<BassStream::Playback> BassStream::makePlayback(const QString& path, QString* error,
                                                               SpareStretcher* spare) {
  auto ring = std::make_unique<BassCircularBuffer>(path);
  if (!ring->handle()) {
    *error = ring->errorText();
    return nullptr;
  }
  const int rate = ring->sampleRate();
  auto playback = std::make_unique<Playback>();
  // The ring must be in place before the source is made, since the source keeps a reference to it.
  // Moving the pointer leaves the ring itself where it is.
  playback->ring = std::move(ring);
  playback->source = std::make_unique<RingFrameSource<BassCircularBuffer>>(*playback->ring);
  playback->scratcher = std::make_unique<Scratcher>();
  playback->rate = double(rate);
  Scratcher& scratcher = *playback->scratcher;
  scratcher.setSampleRate(rate);
  scratcher.seek(0);
  // The stretcher made ahead when the last track loaded, if it fits this
  // one; else one made here.
  std::unique_ptr<dsp::TimeStretcher> made =
      spare ? spare->take(rate, scratcher.keyRatio()) : nullptr;
  // Tried in order: the spare, then a new stretcher. Only when both fail is the failure logged,
  // and the load still goes on.
  if (!(made && scratcher.useStretcher(std::move(made), Scratcher::stretcherFactory(2, rate))) &&
      !scratcher.createStretcher(2, rate))
    Logger::log(QStringLiteral("Time-stretch initialization failed"));
  // Asked for after the stretcher is settled, so the size is that of the scratcher as it will
  // play.
  playback->ring->setPrefetchSize(scratcher.largestInputBlock());
  return playback;
}

// Leaves the current track alone. A refusal is only stored in the result; openPrepared() reports
// it when the deck takes the track over.
std::unique_ptr<Deck::PreparedStream> BassStream::prepareStream(const QString& path) {
  auto prepared = std::make_unique<PreparedTrack>();
  prepared->playback = makePlayback(path, &prepared->error, nullptr);
  // The playback's objects answer to the deck's thread, as ones made there.
  if (prepared->playback) {
    // Qt lets an object be moved only from the thread it lives in, so this has to happen here,
    // where the objects were made.
    prepared->playback->ring->moveToThread(thread());
    prepared->playback->scratcher->moveToThread(thread());
  }
  return prepared;
}

// The order of the checks decides what is left on the deck: a load refused for the external source
// comes before startLoad() and keeps the old track, while an unreadable file is refused after it
// and leaves the deck empty.
bool BassStream::OpenStream(const QString& path, const AUDIOTrackInfo& info) {
  if (m_sourceMode == 3) return refuseOnExternalSource();
  startLoad();
  QString error;
  std::unique_ptr<Playback> playback = makePlayback(path, &error, &m_spareStretcher);
  if (!playback) return refuseFile(error);
  const int rate = int(playback->rate);
  if (!installPlayback(path, info, std::move(playback))) return false;
  // The next track most likely has this one's rate.
  m_spareStretcher.prepare(rate);
  return true;
}

// A null or foreign prepared object makes the cast fail, and the file is then opened here from the
// start.
bool BassStream::openPrepared(const QString& path, const AUDIOTrackInfo& info,
                              std::unique_ptr<PreparedStream> prepared) {
  auto* track = dynamic_cast<PreparedTrack*>(prepared.get());
  if (!track) return OpenStream(path, info);
  if (m_sourceMode == 3) {
    // Released to retirePlayback() so that the unused decoder is not torn down on this thread; a
    // null playback is accepted there.
    retirePlayback(track->playback.release());
    return refuseOnExternalSource();
  }
  startLoad();
  if (!track->playback) return refuseFile(track->error);
  return installPlayback(path, info, std::move(track->playback));
}

// Listeners get AUDIO_UNLOADED from close() first and AUDIO_STOPPED_AT_START after it, even when
// the new file is then refused.
void BassStream::startLoad() {
  close();
  emit stream_property_changed(AUDIO_STOPPED_AT_START, m_deckNumber, 0);
  m_synced = false;
}

bool BassStream::refuseFile(const QString& error) {
  emit stream_error(DJERROR_FILE, m_deckNumber,
                    QVariant::fromValue(UIDJError{8, error, 95, m_deckNumber}));
  return false;
}

bool BassStream::refuseOnExternalSource() {
  // The track the deck held stays for when it plays its own sound again.
  return refuseFile(
      tr("Deck %1 plays its External Source. Choose Track Player to load a new Track!")
          .arg(m_deckNumber));
}

// Takes ownership. The stream that had this playback as its data must already be freed, or it must
// never have had one.
void BassStream::retirePlayback(Playback* playback) {
  if (!playback) return;
  // Stopping the decoder and freeing the buffers and the stretcher takes
  // milliseconds: a worker does it, and gives what the track's threads
  // freed back to the system. After a removal that gave up on a stalled
  // render the playback waits for that render instead.
  if (RenderGuard::removalUnsettled()) {
    RenderGuard::deleteAfterRemoval(playback);
    return;
  }
  m_teardown.start([playback] {
    delete playback;
    platform::releaseFreedMemory();
  });
}

// Expects an empty deck, as startLoad() leaves it: m_playback is overwritten here without freeing
// what it held.
bool BassStream::installPlayback(const QString& path, const AUDIOTrackInfo& info,
                                 std::unique_ptr<Playback> made) {
  static const QString where = QStringLiteral("dj::audio::BassStream::OpenStream");
  const int rate = int(made->rate);
  // Filled in before the stream exists, because the stream procedure can run as soon as the stream
  // is in a mixer.
  made->positionNow = m_positionNow.get();
  made->deckNumber = uint32_t(m_deckNumber);
  made->reportAddress = reportAddress();
  made->scratcher->setReportTarget(reportAddress());
  {
    // Playback owns the other two, which are borrowed pointers. All three change under one lock so
    // that getPosition() cannot meet a mix of old and new.
    QMutexLocker locker(&m_deckMutex);
    m_playback = made.release();
    m_ring = m_playback->ring.get();
    m_scratcher = m_playback->scratcher.get();
  }

  const snd_core_api& core = snd::core();
  m_stream = core.streamCreate(uint32_t(rate), 2, kDecodeFloatSoftware, &BassStream::streamProc,
                               m_playback);
  // A report of this file that is still on its way when another track has
  // been loaded is about a file no longer here: it must not unload the new one.
  const quint64 load = ++m_loadCount;
  connect(m_ring, &BassCircularBuffer::sendFileError, this, [this, load](QString message) {
    if (load == m_loadCount) receiveFileError(message);
  });

  // Without a deck mixer (outputs closed) the stream is plugged in when one
  // is made.
  if (!m_stream ||
      (m_mixer && !snd::mix().mixerStreamAddChannel(m_mixer, m_stream, kDeckInputFlags))) {
    logBassError(kStreamFile, where, 826);
    // The decoder took the file; the sound layer would not play it. The
    // deck is left empty, and the DJ told so, not left to find out at play.
    const int code = core.errorGetCode();
    Logger::log(QStringLiteral("Deck %1: the sound layer refused to play %2 (error %3)")
                    .arg(m_deckNumber)
                    .arg(path)
                    .arg(code));
    close();
    return refuseFile(tr("File %1 could not be played: the sound system refused it.").arg(path));
  }

  m_trackInfo = info;
  m_trackInfo.bpmResults.flag = info.bpmResults.flag;
  m_trackInfo.keyResults = info.keyResults;
  m_trackAnalysed = info.analysed;
  m_trackSampleRate = {info.media.sampleRate, info.media.sampleRate};
  // Frames over rate gives seconds: 13230000 frames at 44100 are 300 s. A library length of 300.2
  // would then be corrected, one of 300.0002 would not.
  m_trackLength = double(m_ring->totalFrames()) / double(rate);
  // The library's length may be the container's (the import's probe reads
  // no further); the deck's count is what plays.
  if (std::abs(info.media.lengthSeconds - m_trackLength) >= 0.0005)
    m_library->trackLengthCounted(path, m_trackLength);
  removeAllCues();
  setActiveCueToFirst();
  {
    // The three fields change under one lock, so a reader holding it never sees a new start with
    // an old end; -1 stands for no point set.
    std::lock_guard lock(m_loop.lock);
    m_loop.wrap = false;
    m_loop.start = -1;
    m_loop.end = -1;
  }
  m_endMarker = m_scratcher->addMarker(Scratcher::kEndOfTrack, m_ring->totalFrames());
  // The warning time is a setting of the deck and outlasts tracks, but close() removed its marker,
  // so it is applied again to the new scratcher.
  setEndWarningTime(m_endWarningTime);

  emit stream_property_changed(AUDIO_FILE_LOADED, m_deckNumber, path);
  AudioMediaInfo media = m_trackInfo.media;
  media.deck = m_deckNumber;
  emit stream_property_changed(AUDIO_MEDIA_INFO, m_deckNumber, QVariant::fromValue(media));

  // The arrays are sized from the counted length and announced while still unscanned, before the
  // scan thread starts.
  m_waveform = AUDIOLength::withWindows(BassDetectPeaksThread::windowCount(m_trackLength));
  m_waveform.length = m_trackLength;
  m_waveform.path = path;
  emit stream_property_changed(AUDIO_LENGTH, m_deckNumber, QVariant::fromValue(m_waveform));

  m_peaksThread = new BassDetectPeaksThread(path, m_deckNumber, m_waveform);
  // Connected before the thread starts, so no early result of the scan is lost.
  connect(m_peaksThread, &BassDetectPeaksThread::peak_detected, this,
          &BassStream::stream_property_changed);
  connect(m_peaksThread, &QThread::finished, this, &BassStream::scan_peaks_thread_finished);
  connect(this, &BassStream::scan_peaks_thread_kill_send, m_peaksThread,
          &BassDetectPeaksThread::stop_thread_recieved);
  connect(this, &BassStream::scan_peaks_thread_seek_send, m_peaksThread,
          &BassDetectPeaksThread::seek_recieved);
  platform::startInBackground(m_peaksThread, QThread::LowPriority);

  m_tempoProvider.setTiming(0.0, 1.0);

  AUDIOBPMResults results = info.bpmResults;
  // A positive BPM in the media tags wins over the analysed one: 128 in the tags and 127.9
  // analysed gives 128. It must be chosen first, because beats built from beatTimes below carry
  // it.
  if (info.media.bpm > 0.0f) results.bpm = info.media.bpm;
  if (results.beats.isEmpty()) {
    for (double t : info.beatTimes)
      results.beats.append(AUDIOBeatInfo{t, float(results.bpm), 0.0f});
  }
  results.path = path;
  m_bpmResults = results;
  m_bpm.store(results.bpm, std::memory_order_relaxed);
  m_keyResults = AUDIOKeyResults{info.keyResults.key, info.keyResults.keyValue,
                                 info.keyResults.tuningHz, path, false};
  updateBeatInfo();
  emit stream_property_changed(AUDIO_BPM_RESULTS, m_deckNumber, QVariant::fromValue(m_bpmResults));
  emit stream_property_changed(AUDIO_KEY_RESULTS, m_deckNumber, QVariant::fromValue(m_keyResults));

  // From here on trackPath() gives the path and databaseTagChanged() accepts edits; until now both
  // treated the deck as empty.
  m_ready = true;
  publishPosition();
  sendLoopInfo();

  // Key and pitch return to their defaults with each track, while the gain is touched only under
  // auto gain.
  setKey(float(m_keyShift.default_value));
  setPitch(float(m_pitch.default_value));

  if (app_settings::published()->mixer_options.autoGain) {
    const float loudness = info.loudnessGain;
    // A loudness of -14.5 gives -20.5 + 14.5 = -6, and a quieter track at -24.5 gives +4. An
    // unmeasured track gets the default gain, not a huge one worked out from the marker value.
    setGain(loudness == kUnmeasuredLoudness ? kGainDefault : kAutoGainReference - loudness);
  }
  return true;
}

// Also runs on an empty deck, where each part is skipped by its own test, and still reports
// AUDIO_UNLOADED. Markers and loop are removed while the scratcher exists, then the stream is
// freed, and only then is the playback let go.
void BassStream::close() {
  static const QString where = QStringLiteral("dj::audio::BassStream::close");
  removeAllCues();
  // Counting here as well silences a late file error when a track was unloaded and nothing has
  // followed it.
  ++m_loadCount;

  if (m_peaksThread) {
    // The scan stops on its own thread; a worker waits for it and lets it go.
    BassDetectPeaksThread* scan = std::exchange(m_peaksThread, nullptr);
    // Cut in both directions first: the scan is about to be deleted on another thread, so the
    // deck's signals must no longer reach it.
    disconnect(scan, nullptr, this, nullptr);
    disconnect(this, nullptr, scan, nullptr);
    scan->stop_thread_recieved();
    m_teardown.start([scan] { delete scan; });
  }
  if (m_bpmThread) {
    m_bpmThread->stop();
    delete m_bpmThread;
    m_bpmThread = nullptr;
  }

  m_trackInfo = AUDIOTrackInfo();
  m_trackInfo.keyResults = AUDIOKeyResults();
  m_trackAnalysed = false;
  stopPitchReset();

  if (m_scratcher) {
    // An id of 0 means that no marker is set.
    if (m_endMarker) m_scratcher->removeMarker(m_endMarker);
    if (m_endWarningMarker) m_scratcher->removeMarker(m_endWarningMarker);
  }
  m_endMarker = 0;
  m_endWarningMarker = 0;
  removeLoop();

  // The stream may be in no mixer, when the outputs are closed; that is not an error, so removal
  // is tried only when it has one.
  if (m_stream) {
    // Once the stream is out of the mixer its procedure is never called
    // again, so the playback can go below: at once, or after a render
    // stalled inside the procedure past that wait has returned.
    if (snd::mix().mixerChannelGetMixer(m_stream) && !snd::mix().mixerChannelRemove(m_stream))
      logBassError(kStreamFile, where, 569);
    if (!snd::core().streamFree(m_stream)) logBassError(kStreamFile, where, 572);
    m_stream = 0;
  }

  if (m_scratchUpdateTimer) {
    delete m_scratchUpdateTimer;
    m_scratchUpdateTimer = nullptr;
  }
  m_scratchTimeoutTimer->stop();
  Playback* playback = nullptr;
  {
    // Only the pointers are dropped under the lock; the slow freeing follows outside it, so
    // getPosition() is not held up.
    QMutexLocker locker(&m_deckMutex);
    playback = std::exchange(m_playback, nullptr);
    m_scratcher = nullptr;
    m_ring = nullptr;
  }
  retirePlayback(playback);
  // The stream procedure that stored the position is gone, so this thread has to publish the value
  // for the empty deck.
  publishPosition();

  m_tempoProvider.setEnabled(false);
  m_trackLength = 0.0;
  m_ready = false;
  m_scratching = false;
  m_scratchStart = 0.0;
  m_scratchOffset = 0.0;
  releaseWaveform();
  m_bpmResults.beats.clear();
  m_keyResults = AUDIOKeyResults{-1, 0.0f, 0.0f, QString(), false};

  emit stream_property_changed(AUDIO_UNLOADED, m_deckNumber, m_deckNumber);
}

// Defined here and not in the header, where the ring, source and scratcher are only declared and
// could not be deleted.
BassStream::Playback::~Playback() {
  // The scratcher reads the ring through the source.
  scratcher.reset();
  source.reset();
  ring.reset();
}

// Empty during a load too: the waveform already holds the path then, but m_ready is still false.
QString BassStream::trackPath() const { return m_ready ? m_waveform.path : QString(); }

AUDIOLength BassStream::waveform() const { return m_waveform; }

void BassStream::releaseWaveform() { m_waveform = AUDIOLength(); }

// The error goes out before the unload, so a directly connected listener still finds the failed
// track on the deck.
void BassStream::receiveFileError(QString message) {
  emit stream_error(DJERROR_FILE, m_deckNumber,
                    QVariant::fromValue(UIDJError{8, message, 95, m_deckNumber}));
  close();
}

void BassStream::scan_peaks_thread_finished() {}

void BassStream::scan_bpm_thread_finished() {}

void BassStream::receiveSoundReport(uint32_t kind, uint32_t, int64_t value, double number) {
  switch (kind) {
    case kReportMarker:
      receiveSyncSignal(int(value));
      break;
    case kReportBeat:
      beat(value, number);
      break;
    case BassSample3::kReportPadEnded:
      // A pad number that is not in the map yields null, and the report is dropped.
      if (BassSample3* p = m_pads.value(int(value))) p->streamEnded(int64_t(number));
      break;
    case kReportPlayed30:
      // A report can arrive after the track was unloaded; m_ready keeps it from naming an empty
      // path.
      if (m_ready) emit stream_property_changed(AUDIO_PLAYED_30S, m_deckNumber, m_waveform.path);
      break;
    case kReportStarved:
      // Only the first starvation is logged; later ones are just counted, so a struggling decoder
      // does not flood the log.
      if (m_starvations++ == 0)
        Logger::log(QStringLiteral("Deck %1: the decoder fell behind; the gap faded to silence")
                        .arg(m_deckNumber));
      break;
    default:
      break;
  }
}

// Hands the grid and the current speed to everything that follows the beat. At 120 BPM and speed
// 1.05 the beat clock gets an interval of 0.5 s with factor 1.05, and m_bpm becomes 126.
void BassStream::updateBeatInfo() {
  const double rate = double(ringSampleRate());
  if (m_scratcher) m_scratcher->setBeatInfo(m_bpmResults, rate);
  const double speed =
      m_scratcher ? m_scratcher->tempoRatio() * m_scratcher->sampleRateRatio() : 1.0;
  // A BPM of 0 would divide by zero; the clock then keeps the timing it had.
  if (m_bpmResults.bpm > 0.0) m_tempoProvider.setTiming(60.0 / m_bpmResults.bpm, speed);
  m_tempoProvider.setEnabled(true);
  for (BassSample3* pad : std::as_const(m_pads)) {
    pad->setBeatInfo(m_bpmResults, rate);
    pad->setTempoFactor(float(speed));
  }
  m_bpm.store(m_bpmResults.bpm * speed, std::memory_order_relaxed);
}

// The result says whether the edit concerned this deck's track, not whether the grid changed.
bool BassStream::databaseTagChanged(const AUDIOTrackInfo& info) {
  if (!m_ready || info.media.path.isEmpty() || info.media.path != trackPath()) return false;
  m_trackInfo = info;
  m_trackInfo.bpmResults.flag = info.bpmResults.flag;
  m_trackAnalysed = info.analysed;
  // An edit without a BPM leaves the grid in use as it is.
  if (info.bpmResults.bpm > 0.0 && !(info.bpmResults == m_bpmResults)) {
    // Copied field by field so that the path stored at load stays in m_bpmResults.
    m_bpmResults.bpm = info.bpmResults.bpm;
    m_bpmResults.gridOffset = info.bpmResults.gridOffset;
    m_bpmResults.beats = info.bpmResults.beats;
    m_bpmResults.timeSignature = info.bpmResults.timeSignature;
    m_bpmResults.trackerValue = info.bpmResults.trackerValue;
    updateBeatInfo();
  }
  return true;
}

void BassStream::refreshWaveformColors() {
  if (m_peaksThread && m_ready) {
    // The scan must have ended before the arrays are cleared, and a thread still running could not
    // be started again below.
    m_peaksThread->stopAndWait();
    if (!m_peaksThread->isCompleted() && m_waveform.count > 0) {
      m_waveform.clearArrays();
      // The rescan mark is set on a copy, so it goes out with this one report and does not stay in
      // m_waveform.
      AUDIOLength again = m_waveform;
      again.rescan = true;
      emit stream_property_changed(AUDIO_LENGTH, m_deckNumber, QVariant::fromValue(again));
    }
    platform::startInBackground(m_peaksThread, QThread::LowPriority);
  }
  for (BassSample3* pad : std::as_const(m_pads)) pad->rescanPeaks();
}

void BassStream::sendAllProperties() {
  const int d = m_deckNumber;
  if (m_ready && m_trackLength > 0.0) {
    AUDIOLength length = m_waveform;
    // Worked out on a copy at the time of sending; without a scan thread it is false.
    length.complete = m_peaksThread && m_peaksThread->isCompleted();
    emit stream_property_changed(AUDIO_LENGTH, d, QVariant::fromValue(length));
  }
  emit stream_property_changed(AUDIO_DECK_VOLUME, d, makeAudioPropVariant(m_volume, false));
  emit stream_property_changed(AUDIO_GAIN, d, makeAudioPropVariant(m_gain, true));
  emit stream_property_changed(AUDIO_EQ_BASS, d, makeAudioPropVariant(m_eqValue[0], true));
  emit stream_property_changed(AUDIO_EQ_MID, d, makeAudioPropVariant(m_eqValue[1], true));
  emit stream_property_changed(AUDIO_EQ_TREBLE, d, makeAudioPropVariant(m_eqValue[2], true));
  emit stream_property_changed(AUDIO_KILL_BASS, d, m_kill[0]);
  emit stream_property_changed(AUDIO_KILL_MID, d, m_kill[1]);
  emit stream_property_changed(AUDIO_KILL_TREBLE, d, m_kill[2]);
  emit stream_property_changed(AUDIO_KEY_SHIFT, d, makeAudioPropVariant(m_keyShift, true));
  emit stream_property_changed(AUDIO_KEY_LOCK, d, m_keyLock);
  emit stream_property_changed(AUDIO_PITCH, d, makeAudioPropVariant(m_pitch, true));
  emit stream_property_changed(AUDIO_EASY_LOOP, d, m_easyLoop);
  emit stream_property_changed(AUDIO_FILTER_AMOUNT, d, makeAudioPropVariant(m_filterAmount, true));
  emit stream_property_changed(AUDIO_FILTER_ON, d, m_passEnabled);
  // The floor of 1/32766 keeps a standing deck from reporting a tempo rate of 0.
  emit stream_property_changed(AUDIO_TEMPO_RATE, d, std::max(getSpeedRatio(), 1.0 / 32766.0));
  emit stream_property_changed(
      isPitchResetting() ? AUDIO_PITCH_RESET_RUNNING : AUDIO_PITCH_RESET_ENDED, d, 0);
  for (const AudioCue& cue : std::as_const(m_cues))
    emit stream_property_changed(AUDIO_CUE_SET, d, QVariant::fromValue(cue));
  // Exactly one transport state is sent. A deck without a track has no scratcher, fails the middle
  // test and is reported as paused.
  if (isPlaying())
    emit stream_property_changed(AUDIO_PLAYING, d, 0);
  else if (m_scratcher && getPositionFrames() == 0)
    emit stream_property_changed(AUDIO_STOPPED_AT_START, d, 0);
  else
    emit stream_property_changed(AUDIO_PAUSED, d, 0);
  // The same record is sent twice, here as the banks' status and at the end as their levels.
  AUDIOEffectBankActivationStatus status;
  status.active = m_bankActive;
  status.level = {effectBankLevel(0), effectBankLevel(1)};
  emit stream_property_changed(AUDIO_EFFECT_BANK_STATUS, d, QVariant::fromValue(status));
  sendEffectList(0);
  sendEffectList(1);
  sendLoopInfo();
  emit stream_property_changed(AUDIO_KEY_RESULTS, d, QVariant::fromValue(m_keyResults));
  emit stream_property_changed(AUDIO_BPM_RESULTS, d, QVariant::fromValue(m_bpmResults));
  AudioMediaInfo media = m_trackInfo.media;
  media.deck = d;
  emit stream_property_changed(AUDIO_MEDIA_INFO, d, QVariant::fromValue(media));
  emit stream_property_changed(AUDIO_EFFECT_BANK_LEVELS, d, QVariant::fromValue(status));
}

}  // namespace dj::audio
