/*
 * Plays one sound pad: the whole file is decoded to stereo floats in memory and fed to the deck's
 * mixer by a stream procedure, once or as a loop that follows the deck's tempo. The control
 * methods never touch the playing state directly; they store atomics in m_shared, which render()
 * picks up at its next block in the mixing thread. A loop at another speed needs a stretched turn,
 * which a worker makes and passes over through the voice's mailbox. open() builds the voice and
 * the stream, and unload() must take the stream out of the mixer before the voice can go.
 */
#include "audio/deck/basssample3.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/clock.h"
#include "app/enginetimer.h"
#include "app/fileoperations.h"
#include "app/folders.h"
#include "audio/deck/bassdetectpeaksthread.h"
#include "audio/deck/decodedsoundcache.h"
#include "audio/deck/quarterbeatticker.h"
#include "audio/effects/renderguard.h"
#include "audio/records/basserror.h"
#include "audio/records/enginerecords.h"
#include "audio/records/librarylink.h"
#include "platform/dsp/cubic.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadpriority.h"
#include "platform/system/threadscheduling.h"

namespace dj::audio {

namespace {

const QString kSampleFile = QStringLiteral("BassSample3.cpp");

constexpr uint32_t kSampleDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
// A pad enters the mixer paused; play() lifts the pause, and stop() and streamEnded() set it
// again.
constexpr uint32_t kPadInputFlags = SND_MIXER_CHAN_PAUSE | SND_MIXER_CHAN_BUFFER;
constexpr int kSampleErrorPriority = 80;

// One clock for all pads, null for the default one. play() stamps the start with it and render()
// measures the deck's beats against it, so the beat times have to be on the same time base.
std::atomic<BassSample3::Clock> g_clock{nullptr};

bool refusedSuffix(const QString& path) {
  static const QStringList video = {"mpg", "mp4", "m4v", "asf", "wmv", "mov", "cda"};
  return video.contains(QFileInfo(path).suffix().toLower());
}

// `path`, or "name (2).ext", "name (3).ext", ... when it is taken.
QString freeName(const QString& path) {
  if (!QFileInfo::exists(path)) return path;
  const QFileInfo info(path);
  const QString base = info.dir().filePath(info.completeBaseName());
  const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

}  // namespace

BassSample3::BassSample3(int pad, int deck)
    : QThread(nullptr),
      m_pad(pad),
      m_deck(deck),
      m_library(LibraryLink::none()),
      m_recordTimer(std::make_unique<common::EngineTimer>()),
      m_shared(pad, deck * 1000 + pad) {
  setObjectName(QStringLiteral("Pad %1").arg(channelNumber()));
  // Not a child: the timer stays in this thread when the pad moves.
  m_recordTimer->setSingleShot(true);
  connect(m_recordTimer.get(), &common::EngineTimer::timeout, m_recordTimer.get(),
          [this] { onRecordTimeout(); });
  // The pad lives in its own thread: the deck's beats reach it there. It
  // moves before the thread runs, so nothing of it is shared while it does.
  moveToThread(this);
  platform::startAs(this, platform::ThreadRole::Decoder);
}

// The event loop has to be over before anything is taken down, since queued beats and the record
// timer run in it; run() marks m_exit as its last step. A recording that was never saved is
// deleted with the pad.
BassSample3::~BassSample3() {
  quit();
  wait();
  m_exit.await(*this);
  if (!m_recordingPath.isEmpty()) QFile::remove(m_recordingPath);
  unload();
  m_recordTimer.reset();
}

void BassSample3::run() {
  platform::add_signal_stack();
  exec();
  m_exit.mark();
}

void BassSample3::setClock(Clock clock) { g_clock.store(clock, std::memory_order_release); }

double BassSample3::now() {
  const Clock clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock() : common::seconds_since_start();
}

void BassSample3::setLibraryLink(LibraryLink* link) {
  // Null falls back to LibraryLink::none(), because m_library is called without a null check.
  m_library = link ? link : LibraryLink::none();
}

void BassSample3::flush() {
  // Waits until the pad's thread has worked through the events posted to it before this call.
  // Calling it from the pad's own thread would deadlock, and so would a call once that thread's
  // event loop has ended.
  QMetaObject::invokeMethod(this, [] {}, Qt::BlockingQueuedConnection);
}

// ---------------------------------------------------------------------------
// Load and unload

std::vector<float> BassSample3::decodeAsStereo(const snd_core_api& core, uint32_t decoder,
                                               int channels, int64_t frames) {
  std::vector<float> data(size_t(frames) * 2, 0.0f);
  std::vector<float> chunk(size_t(4096) * size_t(channels));
  int64_t done = 0;
  while (done < frames) {
    const uint32_t want =
        uint32_t(std::min<int64_t>(4096, frames - done) * channels * int64_t(sizeof(float)));
    const int32_t got = core.channelGetData(decoder, chunk.data(), want);
    if (got <= 0) break;
    const int64_t n = got / (channels * int64_t(sizeof(float)));
    for (int64_t i = 0; i < n; ++i) {
      data[size_t(2 * (done + i))] = chunk[size_t(i * channels)];
      // With one channel the index channels - 1 is 0, so the same sample goes to both sides; with
      // two it is the right one. Callers pass 1 or 2 channels only.
      data[size_t(2 * (done + i) + 1)] = chunk[size_t(i * channels + channels - 1)];
    }
    done += n;
  }
  // The decoder may end before the promised length; the result then holds just the frames that
  // were read, and the callers take their frame count from its size.
  data.resize(size_t(done) * 2);
  return data;
}

std::shared_ptr<const DecodedSound> BassSample3::decodeAhead(const QString& path) {
  // Looks for the sound in order of cost: held in memory, kept decoded on disk, then the decoder.
  // It changes no pad and sends no signal; null stands for each kind of failure, and open()
  // reports the reason when the file is really loaded.
  if (std::shared_ptr<const DecodedSound> held = DecodedSounds::find(path)) return held;
  const snd_core_api* core = snd::api().core;
  if (!core || refusedSuffix(path)) return nullptr;
  // A start's sounds are mostly last start's: read back decoded, they need
  // no decoder.
  const QByteArray stamp = common::file_stamp(path);
  if (std::optional<DecodedSound> kept = DecodedSoundCache::read(path, stamp))
    return DecodedSounds::keep(path, std::move(*kept));
  const uint32_t decoder = core->streamCreateFile(path.toUtf8().constData(), 0, 0,
                                                  kSampleDecodeFloat | SND_STREAM_PRESCAN);
  if (!decoder) return nullptr;
  snd_channel_info info{};
  core->channelGetInfo(decoder, &info);
  const uint64_t bytes = core->channelGetLength(decoder, SND_POS_BYTE);
  const int channels = int(info.chans);
  // Decoded floats take 4 bytes per sample, so 3,528,000 bytes at 44.1 kHz stereo are 3528000 /
  // (44100 * 2 * 4) = 10 s. The channel and rate checks come first and keep zero out of the
  // divisor.
  const bool usable = bytes != uint64_t(-1) && channels > 0 && channels <= 2 && info.freq > 0 &&
                      double(bytes) / (double(info.freq) * channels * 4.0) <= kMaxSeconds;
  DecodedSound sound;
  if (usable)
    sound.data = decodeAsStereo(*core, decoder, channels, int64_t(bytes / (uint64_t(channels) * 4)));
  core->streamFree(decoder);
  sound.frames = int64_t(sound.data.size() / 2);
  sound.sampleRate = int(info.freq);
  if (sound.frames == 0) return nullptr;
  DecodedSoundCache::write(path, stamp, sound);
  return DecodedSounds::keep(path, std::move(sound));
}

// Replaces whatever the pad holds, and the old sound is gone even when the new file fails. Every
// failure sends AUDIO_SAMPLER_OPEN_FAILED and returns false. With isRecording the path is kept as
// the pad's own recording, which save() moves instead of copying.
bool BassSample3::open(const QString& path, bool isRecording) {
  static const QString where = QStringLiteral("dj::audio::BassSample3::open");
  m_shared->playing.store(false, std::memory_order_release);
  emit sample_property_changed(AUDIO_SAMPLER_STOPPED, channelNumber(), 0);

  unload();
  if (isRecording) {
    m_recordingPath = path;
  } else {
    // Another file replaces a recording that was never saved: it would
    // otherwise be what a later save moves.
    if (path != m_recordingPath) discardRecordingFile();
    m_file = path;
  }

  if (refusedSuffix(path)) {
    // No library call has failed at this point, so the error code is set by hand before it is
    // logged.
    snd::core().errorSetCode(SND_ERROR_FILEFORM);
    logBassError(kSampleFile, where, 473);
    emit sample_property_changed(AUDIO_SAMPLER_OPEN_FAILED, channelNumber(), channelNumber());
    return false;
  }
  if (!decode(path)) return false;

  fetchTrackInfo(path);
  recomputeRatio();

  auto voice = std::make_unique<Voice>();
  voice->shared = m_shared.get();
  voice->sound = std::move(m_decoded);
  voice->data = voice->sound->data.data();
  voice->frames = m_frames;
  voice->sampleRate = m_sampleRate;
  const snd_core_api& core = snd::core();
  m_stream = core.streamCreate(uint32_t(m_sampleRate), 2, kSampleDecodeFloat | SND_SAMPLE_SOFTWARE,
                               &BassSample3::streamProc, voice.get());
  if (!m_stream) {
    logBassError(kSampleFile, where, 490);
    m_frames = 0;
    m_length = 0.0;
    emit sample_property_changed(AUDIO_SAMPLER_OPEN_FAILED, channelNumber(), channelNumber());
    return false;
  }
  // From here the stream uses the voice in the mixing thread, so the unique_ptr lets go of it;
  // unload() hands it to RenderGuard. Until the stream existed, a failure simply freed it.
  m_voice = voice.release();
  // recomputeRatio() ran above while there was no voice, so its prepareCycle() did nothing. Zero
  // means that no turn has been asked for yet, and the call here asks for the first one if the pad
  // loops.
  m_cycleRatio = 0.0;
  prepareCycle();
  m_shared->heardFrame.store(0.0, std::memory_order_relaxed);
  addToMixer();
  // A newly loaded sound starts at the default volume, not at the one the last sound had.
  setVolume(float(m_volume.default_value / 100.0));

  emit sample_property_changed(AUDIO_FILE_LOADED, channelNumber(), path);
  m_waveform = AUDIOLength::withWindows(int(m_length / 0.01 + 1.0));
  m_waveform.length = m_length;
  m_waveform.path = path;
  emit sample_property_changed(AUDIO_LENGTH, channelNumber(), QVariant::fromValue(m_waveform));

  // The same floats from the sounds' cache when it has them: no decoder.
  m_peaksThread =
      new BassDetectPeaksThread(DecodedSoundCache::scanPath(path), channelNumber(), m_waveform);
  // Signal to signal and direct: the pad's signal is emitted in the peaks thread, without a detour
  // through the pad's event loop. unload() waits for that thread before deleting it.
  connect(m_peaksThread, &BassDetectPeaksThread::peak_detected, this,
          &BassSample3::sample_property_changed, Qt::DirectConnection);
  platform::startInBackground(m_peaksThread, QThread::LowestPriority);
  return true;
}

bool BassSample3::decode(const QString& path) {
  static const QString where = QStringLiteral("dj::audio::BassSample3::open");
  // A file another pad or row holds was checked and decoded by it.
  if (std::shared_ptr<const DecodedSound> held = DecodedSounds::find(path)) {
    // Skips the length and channel checks below, which a held sound has already passed.
    useDecoded(path, std::move(held));
    return true;
  }
  const snd_core_api& core = snd::core();
  const uint32_t decoder = core.streamCreateFile(path.toUtf8().constData(), 0, 0,
                                                 kSampleDecodeFloat | SND_STREAM_PRESCAN);
  if (!decoder) {
    logBassError(kSampleFile, where, 473);
    emit sample_property_changed(AUDIO_SAMPLER_OPEN_FAILED, channelNumber(), channelNumber());
    return false;
  }
  snd_channel_info info{};
  core.channelGetInfo(decoder, &info);
  const uint64_t bytes = core.channelGetLength(decoder, SND_POS_BYTE);
  const int channels = int(info.chans);
  const bool known = bytes != uint64_t(-1) && channels > 0 && info.freq > 0;
  const double seconds = known ? double(bytes) / (double(info.freq) * channels * 4.0) : 0.0;

  QString refusal;
  if (!known)
    refusal = QString();
  else if (seconds > kMaxSeconds)
    refusal = tr("Audio sample too long!");
  else if (channels > 2)
    refusal = tr("Audio sample with maximum 2 channels are currently supported!");
  // An unknown length is reported by the failed signal alone; a refusal also sends its text. The
  // path is forgotten, so that save() does not later take a refused file for the pad's sound.
  if (!known || !refusal.isEmpty()) {
    core.streamFree(decoder);
    if (m_file == path) m_file.clear();
    if (m_recordingPath == path) m_recordingPath.clear();
    m_length = 0.0;
    if (!refusal.isEmpty())
      emit sample_error(DJERROR_SAMPLE_TOO_LONG, channelNumber(),
                        QVariant::fromValue(UIDJError{5, refusal, kSampleErrorPriority}));
    emit sample_property_changed(AUDIO_SAMPLER_OPEN_FAILED, channelNumber(), channelNumber());
    return false;
  }

  // The whole file, mono widened to two equal channels.
  DecodedSound sound;
  sound.data = BassSample3::decodeAsStereo(core, decoder, channels,
                                           int64_t(bytes / (uint64_t(channels) * 4)));
  core.streamFree(decoder);
  sound.frames = int64_t(sound.data.size() / 2);
  sound.sampleRate = int(info.freq);
  if (sound.frames == 0) {
    m_length = 0.0;
    m_title.clear();
    emit sample_property_changed(AUDIO_SAMPLER_OPEN_FAILED, channelNumber(), channelNumber());
    return false;
  }
  useDecoded(path, DecodedSounds::keep(path, std::move(sound)));
  return true;
}

void BassSample3::useDecoded(const QString& path, std::shared_ptr<const DecodedSound> sound) {
  m_frames = sound->frames;
  m_sampleRate = sound->sampleRate;
  // The length comes from the frames really decoded, not from the decoder's estimate. The title
  // below ends at the first dot: "kick.v2.wav" becomes "kick".
  m_length = double(m_frames) / double(m_sampleRate);
  m_title = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
  m_decoded = std::move(sound);
}

void BassSample3::fetchTrackInfo(const QString& path) {
  m_trackInfo = m_library->getAudioMediaInfo(path, false, -1, 0);
  // The second answer is dropped on purpose of the call: trackChanged() reads the library again
  // when it is told of this path, and only then does the ratio change.
  if (!m_trackInfo.analysed) (void)m_library->getAudioMediaInfo(path, true, 0, 3);
}

void BassSample3::trackChanged(const QString& path) {
  // An unsaved recording takes precedence over m_file, as in save(). Changes to other tracks are
  // ignored, and so is a change while nothing is loaded.
  const QString mine = m_recordingPath.isEmpty() ? m_file : m_recordingPath;
  if (path.isEmpty() || !m_stream || path != mine) return;
  m_trackInfo = m_library->getAudioMediaInfo(path, false, -1, 0);
  recomputeRatio();
}

bool BassSample3::addToMixer() {
  static const QString where = QStringLiteral("dj::audio::BassSample3::plugToMixer");
  // Not an error: a pad may be loaded before it has a mixer, and plugToMixer() adds the stream
  // later.
  if (!m_stream || !m_mixer) return false;
  if (!snd::mix().mixerStreamAddChannel(m_mixer, m_stream, kPadInputFlags)) {
    logBassError(kSampleFile, where, 403);
    return false;
  }
  return true;
}

void BassSample3::unload() {
  static const QString where = QStringLiteral("dj::audio::BassSample3::unload");
  // The peaks thread goes first, because it writes into the waveform arrays that are released next
  // and delivers its signals through this pad.
  if (m_peaksThread) {
    m_peaksThread->stopAndWait();
    delete m_peaksThread;
    m_peaksThread = nullptr;
  }
  releaseWaveform();
  m_title.clear();
  m_shared->loop.store(false, std::memory_order_release);
  m_shared->playing.store(false, std::memory_order_release);
  if (m_stream) {
    // Out of the mixer the procedure is never called again: the voice can
    // go, at once, or once a render stalled inside the procedure past that
    // wait has returned.
    if (snd::mix().mixerChannelGetMixer(m_stream) && !snd::mix().mixerChannelRemove(m_stream))
      logBassError(kSampleFile, where, 433);
    snd::core().streamFree(m_stream);
    m_stream = 0;
  }
  m_length = 0.0;
  m_decoded = nullptr;
  m_frames = 0;
  m_cycleRatio = 0.0;
  // A worker still at a turn of this sound stops.
  if (m_voice) m_voice->mailbox->generation.fetch_add(1, std::memory_order_acq_rel);
  // The pointer is cleared in the same step, so that a later prepareCycle() sees no voice. The
  // running worker took the sound and the mailbox pointer by value and does not reach through the
  // voice.
  RenderGuard::deleteAfterRemoval(std::exchange(m_voice, nullptr));
  m_shared->heardFrame.store(0.0, std::memory_order_relaxed);
}

void BassSample3::releaseWaveform() { m_waveform = AUDIOLength(); }

// ---------------------------------------------------------------------------
// Transport

void BassSample3::play() {
  static const QString where = QStringLiteral("dj::audio::BassSample3::play");
  if (!m_stream) return;
  // The time and the number are stored before the request and the playing flag, so render() finds
  // this play's values once it sees either. A new number also makes a late end report of the
  // previous play stale.
  m_shared->playTime.store(now(), std::memory_order_release);
  m_shared->playNumber.fetch_add(1, std::memory_order_acq_rel);
  m_shared->startRequest.store(true, std::memory_order_release);
  m_shared->playing.store(true, std::memory_order_release);
  if (snd::mix().mixerChannelGetMixer(m_stream) &&
      snd::mix().mixerChannelFlags(m_stream, 0, SND_MIXER_CHAN_PAUSE) == UINT32_MAX) {
    // If the pause cannot be lifted the stream stays silent, so the playing flag is taken back.
    logBassError(kSampleFile, where, 637);
    m_shared->playing.store(false, std::memory_order_release);
  }
}

void BassSample3::stop() {
  m_shared->playing.store(false, std::memory_order_release);
  m_shared->heardFrame.store(0.0, std::memory_order_relaxed);
  if (m_stream && snd::mix().mixerChannelGetMixer(m_stream))
    snd::mix().mixerChannelFlags(m_stream, SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE);
  emit sample_property_changed(AUDIO_SAMPLER_STOPPED, channelNumber(), 0);
}

void BassSample3::restart() { m_shared->restart.store(true, std::memory_order_release); }

void BassSample3::streamEnded(int64_t play) {
  // A play started after the end was posted is not the one that ended.
  if (play != m_shared->playNumber.load(std::memory_order_acquire) || isPlaying()) return;
  if (m_stream && snd::mix().mixerChannelGetMixer(m_stream))
    snd::mix().mixerChannelFlags(m_stream, SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE);
  emit sample_property_changed(AUDIO_SAMPLER_STOPPED, channelNumber(), 0);
}

double BassSample3::position() const {
  // Seconds within the pad's own sound, also for a stretched loop: frame 22050 at 44.1 kHz is 0.5
  // s whatever the ratio. render() updates the frame once per block, so the value moves in steps.
  if (!isPlaying() || m_sampleRate <= 0) return 0.0;
  return m_shared->heardFrame.load(std::memory_order_relaxed) / double(m_sampleRate);
}

void BassSample3::setVolume(float volume) {
  static const QString where = QStringLiteral("dj::audio::BassSample3::setVolume");
  // NaN and infinity become silence, because clamp() would pass NaN on. The value is kept in
  // percent even without a stream: 1.5 is cut to 1 and stored as 100.
  const float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  m_volume.current = 100.0 * v;
  if (m_stream && !snd::core().channelSetAttribute(m_stream, SND_ATTRIB_VOL, v))
    logBassError(kSampleFile, where, 730);
}

void BassSample3::plugToMixer(uint32_t deckMixer) {
  // Remembered even when nothing is loaded, so that the next open() can add its stream. A pad that
  // played when it was unplugged is started again from its beginning, since play() always asks for
  // a fresh start.
  m_mixer = deckMixer;
  if (!m_stream || !addToMixer()) return;
  setVolume(float(m_volume.current / 100.0));
  if (m_wasPlaying) play();
  m_wasPlaying = false;
}

void BassSample3::unplugFromMixer() {
  static const QString where = QStringLiteral("dj::audio::BassSample3::unplugFromMixer");
  // Read before the flag is cleared, as plugToMixer() needs it. The stream and the voice stay
  // alive; no stopped signal is sent for this pause.
  m_wasPlaying = isPlaying();
  m_shared->playing.store(false, std::memory_order_release);
  if (m_stream && snd::mix().mixerChannelGetMixer(m_stream) &&
      !snd::mix().mixerChannelRemove(m_stream))
    logBassError(kSampleFile, where, 433);
  m_mixer = 0;
}

// ---------------------------------------------------------------------------
// Tempo

void BassSample3::setBeatInfo(const AUDIOBPMResults& results, double) {
  // The negated comparison also turns NaN away; after an unusable tempo the last good one stays in
  // force.
  if (!(results.bpm > 0.0) || !std::isfinite(results.bpm)) return;
  m_beatInfo = results;
  recomputeRatio();
}

void BassSample3::setTempoFactor(float factor) {
  if (!(factor > 0.0f) || !std::isfinite(factor)) return;
  m_tempoFactor = factor;
  recomputeRatio();
}

void BassSample3::recomputeRatio() {
  const double deckBpm = m_beatInfo.bpm;
  if (deckBpm > 0.0 && std::isfinite(deckBpm)) {
    const double fileBpm = m_trackInfo.media.bpm;
    if (fileBpm > 0.0 && std::isfinite(fileBpm)) {
      m_ratio = double(snap_power_of_two(float(fileBpm), float(deckBpm))) / fileBpm;
    } else if (m_frames > 0) {
      // The pad's length in beats of the deck, made whole: the nearer whole
      // number of beats, or a whole fraction of one beat.
      const double e = (double(m_frames) / double(m_sampleRate)) / (60.0 / deckBpm);
      const double f = std::floor(e);
      const double g = std::floor(e + 1.0);
      if (std::fabs(e - f) > std::fabs(e - g))
        m_ratio = g / e;
      else if (e < 1.0)
        m_ratio = 1.0 / (e * std::floor(1.0 / e + 0.5));
      else
        m_ratio = f / e;
    }
  }
  if (!std::isfinite(m_ratio) || !(m_ratio > 0.0)) m_ratio = 1.0;
  // A faster deck makes the turn shorter: a ratio of 1 at the factor 1.05 becomes 0.952. It has to
  // be stored before prepareCycle(), which reads it back from here.
  m_shared->playingRatio.store(std::clamp(m_ratio / m_tempoFactor, kMinRatio, kMaxRatio),
                               std::memory_order_release);
  prepareCycle();
}

void BassSample3::setLoop(bool on) {
  m_shared->loop.store(on, std::memory_order_release);
  // A one-shot plays at its own speed and needs no turn, so the work waits until the loop is
  // switched on. Switching it off keeps the turn already made for the next time.
  if (on) prepareCycle();
}

void BassSample3::prepareCycle() {
  if (!m_voice) return;
  CycleMailbox& mailbox = *m_voice->mailbox;
  mailbox.collect();
  const double ratio = m_shared->playingRatio.load(std::memory_order_relaxed);
  // Only a looping pad plays at its ratio; a turn made for one near it
  // serves (the player's small change of speed is not heard).
  if (!m_shared->loop.load(std::memory_order_relaxed) || ratio == 1.0 ||
      (m_cycleRatio > 0.0 && std::fabs(ratio / m_cycleRatio - 1.0) <= kCycleTolerance))
    return;
  // This is the ratio last asked for, not the one delivered, so repeated calls while the worker is
  // busy queue nothing more.
  m_cycleRatio = ratio;
  ++m_cycleRequests;
  // The counter's new value is this request's number. Any later request, or unload(), raises it
  // again; the worker compares the two before it starts, and render() is given the same test to
  // stop early.
  const uint64_t generation = mailbox.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  renderCycleLater([box = m_voice->mailbox, sound = m_voice->sound, ratio, generation] {
    const auto superseded = [&] {
      return box->generation.load(std::memory_order_acquire) != generation;
    };
    if (superseded()) return;
    std::unique_ptr<StretchedCycle> cycle = StretchedCycle::render(
        sound->data.data(), sound->frames, sound->sampleRate, ratio, superseded);
    if (!cycle) {
      if (!superseded()) qDebug() << "A turn of the pad at ratio" << ratio << "could not be made";
      return;
    }
    box->collect();
    // One made earlier that the mixing thread has not taken is dropped.
    delete box->next.exchange(cycle.release(), std::memory_order_acq_rel);
  });
}

BassSample3::Voice::~Voice() {
  // Frees the turn that plays and the one fading out; turns lying in the mailbox's slots are not
  // touched here.
  delete cycle;
  delete fadingFrom;
}

double BassSample3::playingRatio() const {
  return isLoop() ? m_shared->playingRatio.load(std::memory_order_acquire) : 1.0;
}

void BassSample3::receiveBeatFromTrack(long long beat, double time) {
  // Four ticks make a beat, so ticks 0, 4 and 8 are kept and 5 is ignored. A negative tick stores
  // -1, which tells render() that there is no beat to wait for and that a loop may start at once.
  if (beat >= 0 && beat % 4 != 0) return;
  m_shared->beatTime.store(beat >= 0 ? time : -1.0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Waveform

void BassSample3::sendLength() { sendLength(m_peaksThread && m_peaksThread->isCompleted()); }

void BassSample3::sendLength(bool complete) {
  if (!(m_length > 0.0)) return;
  AUDIOLength value = m_waveform;
  value.length = m_length;
  value.rescan = true;
  value.complete = complete;
  emit sample_property_changed(AUDIO_LENGTH, channelNumber(), QVariant::fromValue(value));
}

void BassSample3::rescanPeaks() {
  if (!m_peaksThread || !m_stream) return;
  m_peaksThread->stopAndWait();
  if (m_peaksThread->isRunning()) return;
  if (m_waveform.count > 0) {
    m_waveform.clearArrays();
  }
  // Sent before the thread starts again, so that the new length record precedes the first signal
  // of the new run.
  sendLength(false);
  platform::startInBackground(m_peaksThread, QThread::LowestPriority);
}

// ---------------------------------------------------------------------------
// Recording into the pad

void BassSample3::beginRecording(const QString& path, uint32_t encoder) {
  m_recordingPath = path;
  m_recordEncoder = encoder;
}

uint32_t BassSample3::endRecording() {
  // Hands the encoder back and forgets it; the encoder itself is not ended here. The recording's
  // path stays, so the file still counts as unsaved.
  const uint32_t encoder = m_recordEncoder;
  m_recordEncoder = 0;
  return encoder;
}

void BassSample3::discardRecordingFile() {
  // A file still being written is left alone. Otherwise the pad's unsaved recording is deleted,
  // and its path cleared so that save() falls back to m_file.
  if (isRecording() || m_recordingPath.isEmpty()) return;
  common::delete_file(m_recordingPath, false);
  m_recordingPath.clear();
}

bool BassSample3::isRecordTimerActive() const { return m_recordTimer->isActive(); }

void BassSample3::received_timer_start(int deck, int ms) {
  // The signal carries a deck number and may be meant for another one. A start while the timer
  // runs begins the time anew.
  if (deck == m_deck) m_recordTimer->start(ms);
}

void BassSample3::received_timer_stop(int deck) {
  if (deck == m_deck) m_recordTimer->stop();
}

void BassSample3::onRecordTimeout() {
  emit sample_property_changed(AUDIO_SAMPLER_RECORD_TIMEOUT, channelNumber(), m_pad);
}

// ---------------------------------------------------------------------------
// Save and capture

bool BassSample3::save(const QString& name) {
  // A recording still being written is saved once it is opened.
  if (isRecording()) return false;
  // Only the last part of the name counts, so "a/b/kick.wav" saves as "kick.wav" in the samples
  // folder. For the pad's own recording the first character of the file name is dropped as well.
  QString fileName = QFileInfo(name).fileName();
  const bool ownRecording = !m_recordingPath.isEmpty() && name == m_recordingPath;
  if (ownRecording) fileName = fileName.mid(1);
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
    return false;
  const QString from = m_recordingPath.isEmpty() ? m_file : m_recordingPath;
  if (from.isEmpty() || !QFileInfo(from).isFile()) return false;
  // A name without a suffix takes the one of the source file: "kick" saved from a .wav becomes
  // "kick.wav".
  if (QFileInfo(fileName).suffix().isEmpty()) fileName += "." + QFileInfo(from).suffix();

  const QString target = freeName(QDir(common::samples_folder()).filePath(fileName));
  // A recording of the pad's own is moved; any other file (a library track,
  // a factory sound) is copied and stays where it is.
  const bool ok = m_recordingPath.isEmpty() ? QFile::copy(from, target)
                                            : common::move_file(from, target);
  if (!ok) return false;
  m_file = target;
  // With the path cleared the file no longer counts as an unsaved recording: the destructor and
  // discardRecordingFile() leave it alone, and another save copies it.
  m_recordingPath.clear();
  m_title = QFileInfo(target).fileName().section(QLatin1Char('.'), 0, 0);
  return true;
}

// Writes the part of `source` from start to end, in seconds, to a new file and loads that into the
// pad. The name holds start and length in milliseconds: 10 s to 12 s of "song.mp3" gives
// "song_10000_2000.wav". NaN, a negative start and an empty range are refused before anything is
// deleted.
bool BassSample3::captureLoop(const QString& source, double start, double end) {
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0.0 || !(end > start)) return false;
  if (!m_recordingPath.isEmpty()) {
    common::delete_file(m_recordingPath, false);
    m_recordingPath.clear();
  }
  const QString target =
      QDir(recorded_samples_folder())
          .filePath(QStringLiteral("%1_%2_%3.wav")
                        .arg(QFileInfo(source).completeBaseName())
                        .arg(std::llround(start * 1000.0))
                        .arg(std::llround((end - start) * 1000.0)));

  const snd_core_api& core = snd::core();
  const uint32_t decoder = core.streamCreateFile(source.toUtf8().constData(), 0, 0,
                                                 kSampleDecodeFloat | SND_STREAM_PRESCAN);
  if (!decoder) return false;
  snd_channel_info info{};
  core.channelGetInfo(decoder, &info);
  const int64_t frameBytes = int64_t(info.chans) * int64_t(sizeof(float));
  const int64_t first = std::llround(start * info.freq);
  // Exactly the frames from start to end: reading on until the position
  // passed the end would add up to a block and make the loop drift.
  int64_t left = (std::llround(end * info.freq) - first) * frameBytes;
  if (frameBytes <= 0 || !core.channelSetPosition(decoder, uint64_t(first * frameBytes),
                                                  SND_POS_BYTE)) {
    core.streamFree(decoder);
    return false;
  }
  // The encoder hangs on the decoder and writes what is pulled through it, so the loop below only
  // has to read; the block's content is not used.
  const uint32_t writer =
      snd::encoder().encodeStartFile(decoder, target.toUtf8().constData(), SND_ENCODE_PCM);
  if (!writer) {
    core.streamFree(decoder);
    return false;
  }
  // A block holds 256 whole frames, and `left` is a whole number of frames too, so no read asks
  // for part of a frame.
  std::vector<char> block(size_t(frameBytes) * 256);
  while (left > 0) {
    const int32_t got =
        core.channelGetData(decoder, block.data(), uint32_t(std::min<int64_t>(left, block.size())));
    if (got <= 0) break;
    left -= got;
  }
  // Ending the encoder completes the file, which must happen before open() reads it. If that fails
  // the file is removed.
  const bool written = snd::encoder().encodeStop(writer) != 0;
  core.streamFree(decoder);
  if (!written) {
    QFile::remove(target);
    return false;
  }
  // The library learns of the capture before open(), which asks it for the track info of this very
  // path.
  m_library->addLoopCapture(source, target, start, end);
  return open(target, false);
}

// ---------------------------------------------------------------------------
// Mixing thread

uint32_t BassSample3::streamProc(uint32_t, void* buffer, uint32_t length, void* user) noexcept {
  auto& v = *static_cast<Voice*>(user);
  if (v.frames <= 0) return SND_STREAMPROC_END;
  // A stereo float frame is 8 bytes, so 4096 bytes are 512 frames. The full length is returned
  // even for silence: a pad that waits or has stopped must not end its stream.
  const uint32_t frames = length / 8;
  render(v, static_cast<float*>(buffer), frames);
  return frames * 8;
}

uint32_t BassSample3::render(Voice& v, float* out, uint32_t frames) noexcept {
  // The block starts as silence, so each early return below, the gap before a beat and the rest
  // after a one-shot's end need no clearing of their own.
  std::fill_n(out, size_t(frames) * 2, 0.0f);
  Shared& s = *v.shared;
  if (s.startRequest.exchange(false, std::memory_order_acq_rel)) {
    v.waitingForBeat = true;
    // A new play must not fade in from what the previous one left behind, so the held frame and a
    // running fade are dropped.
    v.held[0] = v.held[1] = 0.0f;
    v.fadeCounter = 0;
  }
  // Not needed while the pad waits for a beat, since it will start at frame 0 anyway; the request
  // is used up all the same.
  if (s.restart.exchange(false, std::memory_order_acq_rel) && !v.waitingForBeat) startFresh(v);
  if (!s.playing.load(std::memory_order_acquire)) return frames;

  const bool loop = s.loop.load(std::memory_order_acquire);
  uint32_t offset = 0;
  if (v.waitingForBeat) {
    const double beat = s.beatTime.load(std::memory_order_acquire);
    if (loop && beat >= 0.0) {
      // The clock ticks ahead of the deck by the report offset: the beat it
      // announced sounds that much later. A beat that sounded before the
      // play is not the one to start on: wait for the next tick.
      const double sounds = beat + QuarterBeatTicker::kReportOffsetSeconds;
      if (sounds < s.playTime.load(std::memory_order_acquire)) return frames;
      // Counts the frames from now to the beat. At 44.1 kHz a beat 10 ms ahead is 441 frames: in a
      // block of 512 the sound starts at 441 and fills the last 71, while a block of 256 stays
      // silent and the next one looks again. A beat already past starts at 0.
      const double at = std::round((sounds - now()) * double(v.sampleRate));
      if (at >= double(frames)) return frames;
      offset = at > 0.0 ? uint32_t(at) : 0;
    }
    v.waitingForBeat = false;
    startFresh(v);
  }

  const double ratio = loop ? s.playingRatio.load(std::memory_order_acquire) : 1.0;
  // Called on both paths, so that a turn finished while the pad plays unstretched is in place when
  // the path changes.
  takeNextCycle(v);
  const Path want = ratio == 1.0 ? Path::Bypass : Path::Stretch;
  if (want != v.path) switchPath(v, want);
  float* from = out + 2 * size_t(offset);
  const uint32_t n = frames - offset;
  const uint32_t written =
      v.path == Path::Bypass ? renderBypass(v, from, n) : renderStretch(v, from, n, ratio);
  // Gets only the frames really written, so the frame held for the next fade is the sound's last
  // one and not the silence after it.
  finishBlock(v, from, written);
  return frames;
}

void BassSample3::startFresh(Voice& v) noexcept {
  v.readFrame = 0;
  v.position = 0.0;
  const bool loop = v.shared->loop.load(std::memory_order_acquire);
  const double ratio = loop ? v.shared->playingRatio.load(std::memory_order_acquire) : 1.0;
  // Sets the path directly instead of through switchPath(), because a fresh start should not fade
  // from the old place in the sound.
  v.path = ratio == 1.0 ? Path::Bypass : Path::Stretch;
  v.shared->heardFrame.store(0.0, std::memory_order_relaxed);
}

// Both positions count frames of the original sound, so they can be handed over. renderBypass()
// may leave readFrame at the very end: in a loop of 1000 frames 1000 % 1000 puts the stretched
// path at 0. The last frame heard is kept, and finishBlock() fades from it to cover the jump.
void BassSample3::switchPath(Voice& v, Path path) noexcept {
  // Either path plays on from the frame the other would have played next.
  if (path == Path::Stretch)
    v.position = double(v.readFrame % v.frames);
  else
    v.readFrame = int64_t(v.position) % v.frames;
  v.path = path;
  v.fadeCounter = kFadeFrames;
  v.fadeFrom[0] = v.held[0];
  v.fadeFrom[1] = v.held[1];
}

// A new turn from the worker replaces the one playing through a cross-fade;
// the mixing thread takes it only with the retired slot free for the one it
// replaces, and none fading out.
void BassSample3::takeNextCycle(Voice& v) noexcept {
  CycleMailbox& mailbox = *v.mailbox;
  retireFaded(v);
  if (v.fadingFrom || mailbox.retired.load(std::memory_order_acquire)) return;
  StretchedCycle* next = mailbox.next.exchange(nullptr, std::memory_order_acq_rel);
  if (!next) return;
  // Null for the first turn; renderStretch() then fades from the plain frames instead.
  v.fadingFrom = v.cycle;
  v.cycle = next;
  // Without the stretched path no turn is being heard, so the fade counts as finished and the old
  // turn can be retired at once.
  v.crossFaded = v.path == Path::Stretch ? 0 : kCrossFadeFrames;
  v.shared->cyclesTaken.fetch_add(1, std::memory_order_relaxed);
  retireFaded(v);
}

void BassSample3::retireFaded(Voice& v) noexcept {
  if (!v.fadingFrom || v.crossFaded < kCrossFadeFrames) return;
  // The mixing thread must not free memory, so it puts the old turn into the retired slot, and
  // only into an empty one. If the slot is taken, the turn stays in fadingFrom and a later block
  // tries again.
  StretchedCycle* expected = nullptr;
  if (v.mailbox->retired.compare_exchange_strong(expected, v.fadingFrom,
                                                 std::memory_order_acq_rel))
    v.fadingFrom = nullptr;
}

uint32_t BassSample3::renderBypass(Voice& v, float* out, uint32_t frames) noexcept {
  uint32_t done = 0;
  while (done < frames) {
    // Checked before copying, so a one-shot that ends exactly with a block is ended by the next
    // one. A loop of 1000 frames at 900 copies 100 frames into a block of 256, wraps, and copies
    // 156 more.
    if (v.readFrame >= v.frames) {
      if (!v.shared->loop.load(std::memory_order_acquire)) {
        endOneShot(v);
        break;
      }
      v.readFrame = 0;
    }
    const int64_t n = std::min<int64_t>(frames - done, v.frames - v.readFrame);
    std::memcpy(out + 2 * size_t(done), v.data + 2 * size_t(v.readFrame),
                size_t(n) * 2 * sizeof(float));
    done += uint32_t(n);
    v.readFrame += n;
  }
  v.shared->heardFrame.store(double(v.readFrame), std::memory_order_relaxed);
  return done;
}

// The loop at `ratio`: its stretched turn read at the loop's frame the
// listener is at, which moves on at the deck's speed, so the loop keeps to
// the deck's beats; before the first turn is there, the loop's own frames at
// that speed.
uint32_t BassSample3::renderStretch(Voice& v, float* out, uint32_t frames, double ratio) noexcept {
  // The ratio is the loop's new length over its old one: at 1.25 each output frame moves on 0.8
  // frames, and 1000 frames last 1250. Without a turn the plain frames are read at this step, so
  // the pitch moves with the speed.
  const double advance = 1.0 / ratio;
  const double length = double(v.frames);
  for (uint32_t i = 0; i < frames; ++i) {
    float* o = out + 2 * size_t(i);
    if (v.cycle)
      v.cycle->frameAt(v.position, o);
    else
      plainFrame(v, v.position, o);
    // Old and new are read at the same position, so the beats coincide while one fades into the
    // other. The count goes on across blocks, as a fade may be longer than one.
    if (v.crossFaded < kCrossFadeFrames) {
      float was[2];
      if (v.fadingFrom)
        v.fadingFrom->frameAt(v.position, was);
      else
        plainFrame(v, v.position, was);
      const float g = float(v.crossFaded++) / float(kCrossFadeFrames);
      o[0] = o[0] * g + was[0] * (1.0f - g);
      o[1] = o[1] * g + was[1] * (1.0f - g);
    }
    v.position += advance;
    // fmod() keeps the fraction, 1000.3 becoming 0.3 in a loop of 1000, so no drift builds up; it
    // also copes with a sound shorter than one step.
    if (v.position >= length) v.position = std::fmod(v.position, length);
  }
  retireFaded(v);
  v.shared->heardFrame.store(v.position, std::memory_order_relaxed);
  return frames;
}

// The pad's sound at a fractional frame of its loop (cubic, wrapping).
void BassSample3::plainFrame(const Voice& v, double position, float* frame) noexcept {
  const int64_t j = int64_t(std::floor(position));
  const float t = float(position - double(j));
  int64_t at[4];
  for (int k = 0; k < 4; ++k) {
    // Takes the frame before the position and the two after it. In C++ the remainder of a negative
    // number is negative: at frame 0 of 1000 the index -1 stays -1 and is lifted to 999. At frame
    // 999 the four are 998, 999, 0 and 1.
    int64_t f = (j - 1 + k) % v.frames;
    at[k] = f < 0 ? f + v.frames : f;
  }
  for (int c = 0; c < 2; ++c)
    frame[c] = dsp::catmullRom(v.data[size_t(2 * at[0] + c)], v.data[size_t(2 * at[1] + c)],
                               v.data[size_t(2 * at[2] + c)], v.data[size_t(2 * at[3] + c)], t);
}

void BassSample3::finishBlock(Voice& v, float* out, uint32_t frames) noexcept {
  // The weight of the old frame starts at 1 and falls evenly, so the first sample equals the last
  // one heard. The counter lives in the voice and carries a fade on into the next block.
  for (uint32_t i = 0; i < frames && v.fadeCounter > 0; ++i, --v.fadeCounter) {
    const float f = float(v.fadeCounter) / float(kFadeFrames);
    out[2 * i] = out[2 * i] * (1.0f - f) + v.fadeFrom[0] * f;
    out[2 * i + 1] = out[2 * i + 1] * (1.0f - f) + v.fadeFrom[1] * f;
  }
  if (frames > 0) {
    v.held[0] = out[2 * (frames - 1)];
    v.held[1] = out[2 * (frames - 1) + 1];
  }
}

void BassSample3::endOneShot(Voice& v) noexcept {
  // Cleared before the report is posted, because streamEnded() ignores the end of a pad that still
  // counts as playing.
  v.shared->playing.store(false, std::memory_order_release);
  v.readFrame = 0;
  v.shared->heardFrame.store(0.0, std::memory_order_relaxed);
  const Shared& s = *v.shared;
  // The mixing thread emits no signal itself; it posts a small record to the report target. The
  // play's number travels as a double, which holds whole numbers exactly up to 2^53.
  const snd_report report{kReportPadEnded, uint32_t(s.channel), s.pad,
                          double(s.playNumber.load(std::memory_order_acquire)), s.reportTarget};
  snd::core().reportPost(&report);
}

}  // namespace dj::audio
