// The deck's transport, the stream procedure, the volume path and gain ramp,
// the end markers, the beat report, the scratch control and the file probe.

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/bassdetectpeaksthread.h"
#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"
#include "audio/records/basserror.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

// Deck and scratcher each define these report numbers, and a report posted by one is told apart by
// the other's constants. The build stops if the two sets drift apart.
static_assert(BassStream::kReportMarker == Scratcher::kReportMarker);
static_assert(BassStream::kReportBeat == Scratcher::kReportBeat);
static_assert(BassStream::kReportStarved == Scratcher::kReportStarved);

namespace {

const QString kTransportFile = QStringLiteral("BassStream.cpp");
constexpr double kFramesPerByte = 0.125;  // a stereo float frame is 8 bytes
constexpr float kRampThreshold = 0.001f;
// Counted in single samples, not frames: 100 steps are 50 stereo frames, about 1.1 ms at 44100 Hz.
constexpr int kRampSteps = 100;
constexpr double kScratchFullTurn = 20.0 / 11.0;  // seconds per full controller scale
constexpr double kScratchEndMargin = 0.01;        // seconds before the end

}  // namespace

// ---------------------------------------------------------------------------
// The stream procedure and the gain ramp (mixing thread)

uint32_t BassStream::streamProc(uint32_t, void* buffer, uint32_t length, void* user) {
  // Works only on the Playback record and its atomics, not on the deck object. The relaxed order
  // suffices because each value is read on its own and no other data is published through it.
  auto& playback = *static_cast<Playback*>(user);
  Scratcher* scratcher = playback.scratcher.get();
  if (!scratcher) return 0;
  const int written =
      scratcher->process(playback.source.get(), static_cast<float*>(buffer), int(length));
  // A negative result from the scratcher counts as nothing written; converted directly, it would
  // turn into a huge byte count.
  const uint32_t bytes = written > 0 ? uint32_t(written) : 0u;
  const double rate = playback.rate;
  playback.positionNow->store(double(scratcher->getPositionFrames()) / rate,
                              std::memory_order_relaxed);
  // Counts seconds of output while the deck moves, not distance in the track, so a loop heard
  // twice counts twice. A block of 8192 bytes is 1024 frames, or about 0.023 s at 44100 Hz.
  if (scratcher->rate() != 0.0) {
    const double played = playback.playedSeconds.load(std::memory_order_relaxed) +
                          double(bytes) * kFramesPerByte / rate;
    playback.playedSeconds.store(played, std::memory_order_relaxed);
    if (!playback.played30.load(std::memory_order_relaxed) && played > kPlayedMark) {
      // Set before the report is posted, so the blocks that follow do not post it again.
      playback.played30.store(true, std::memory_order_relaxed);
      const snd_report report{kReportPlayed30, playback.deckNumber, 0, played,
                              playback.reportAddress};
      snd::core().reportPost(&report);
    }
  }
  // Never the end flag: the stream stays open past the end of the track.
  return bytes;
}

void BassStream::volumeDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  // The layer gives the length in bytes, while the ramp counts floats.
  rampGain(*static_cast<GainRamp*>(user), buffer, length / sizeof(float));
}

void BassStream::rampGain(GainRamp& ramp, float* samples, uint32_t count) {
  // Read once per block, so a target that changes meanwhile takes effect with the next block and
  // cannot bend a ramp already under way.
  const float target = ramp.target.load(std::memory_order_relaxed);
  const float d = target - ramp.current;
  int steps = 0;
  float step = 0.0f;
  if (std::fabs(d) > kRampThreshold) {
    steps = kRampSteps;
    // From 0.5 to 1.0 each step is 0.005, and the hundredth sample reaches the target. A block
    // shorter than that leaves the gain part of the way, and the next block starts a fresh ramp
    // from there.
    step = d / float(kRampSteps);
  } else {
    ramp.current = target;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (steps > 0) {
      ramp.current += step;
      --steps;
      samples[i] *= ramp.current;
    } else {
      samples[i] *= target;
    }
  }
  // Lands exactly on the target, as a hundred added float steps can leave a small remainder.
  if (steps == 0) ramp.current = target;
}

// ---------------------------------------------------------------------------
// Transport

bool BassStream::isLoaded() { return m_scratcher && m_ready; }

// Playing means a rate other than 0. The stream itself keeps running on a paused deck, so its
// state says nothing about this.
bool BassStream::isPlaying() { return m_scratcher && m_scratcher->rate() != 0.0; }

// The fallback gives callers a rate they can divide by when no track is loaded.
int BassStream::ringSampleRate() const { return m_ring ? m_ring->sampleRate() : 44100; }

// The views read the position many times a second from the GUI thread;
// a double that needed a hidden lock would make them wait for the deck.
static_assert(std::atomic<double>::is_always_lock_free);

// Writes the same atomic that streamProc() updates for each block, so that a seek shows at once
// instead of with the next block.
void BassStream::publishPosition() {
  m_positionNow->store(m_scratcher ? double(getPositionFrames()) / double(ringSampleRate()) : 0.0,
                       std::memory_order_relaxed);
}

double BassStream::getPosition() {
  // This reader takes the deck mutex, while getPositionFrames() and publishPosition() do not; keep
  // that in mind when calling it with the mutex held.
  QMutexLocker locker(&m_deckMutex);
  if (!m_scratcher) return 0.0;
  return double(m_scratcher->getPositionFrames()) / double(ringSampleRate());
}

int64_t BassStream::getPositionFrames() {
  return m_scratcher ? m_scratcher->getPositionFrames() : 0;
}

double BassStream::getPositionAtSpeed() {
  if (!m_scratcher) return 0.0;
  const double seconds = double(m_scratcher->getPositionFrames()) / double(ringSampleRate());
  const double speed = m_scratcher->sampleRateRatio() * m_scratcher->tempoRatio();
  // Position on the clock of the listener: 60 s into the track at speed 1.2 is 50 s. At speed 0
  // the plain track position is returned.
  return speed != 0.0 ? seconds / speed : seconds;
}

double BassStream::getLengthSeconds() {
  return m_ring ? double(m_ring->totalFrames()) / double(m_ring->sampleRate()) : 0.0;
}

bool BassStream::setPositionSeconds(double seconds) {
  if (!m_ring) return false;
  // The argument is a frame number in spite of the method's name: 2 s at 44100 Hz is 88200.
  const bool done = setBytesPosition(qint64(seconds * double(m_ring->sampleRate())));
  if (m_peaksThread) emit scan_peaks_thread_seek_send(seconds);
  return done;
}

bool BassStream::setBytesPosition(qint64 frames) {
  if (!m_scratcher) return true;
  // A negative position skips the seek only; the position is still published and the loop still
  // checked, and the call succeeds.
  if (frames >= 0) m_scratcher->seek(frames);
  publishPosition();
  // Checks the position the scratcher now reports, so a jump outside a running loop drops the loop
  // instead of being pulled back into it.
  breakLoopIfSeekOutOfRange(getPosition());
  return true;
}

bool BassStream::play() {
  if (!m_scratcher) return false;
  m_scratcher->setRate(1.0);
  // Starting to play ends cueing. Both cueing signals go out because one flag serves the two.
  m_cueing = false;
  emitCueingFlags(false);
  emit stream_property_changed(AUDIO_PLAYING, m_deckNumber, 0);
  return true;
}

bool BassStream::pause() {
  if (!m_scratcher) return false;
  // Pausing only sets the rate to 0. The scratcher and its position stay, and play() goes on from
  // there.
  m_scratcher->setRate(0.0);
  emit stream_property_changed(AUDIO_PAUSED, m_deckNumber, 0);
  return true;
}

bool BassStream::stop() {
  if (!m_scratcher) return false;
  // The rate goes to 0 before the jump, so the deck does not play on from the start. Listeners
  // hear of the pause first and of the arrival at the start once the seek is done.
  m_scratcher->setRate(0.0);
  emit stream_property_changed(AUDIO_PAUSED, m_deckNumber, 0);
  setBytesPosition(0);
  emit stream_property_changed(AUDIO_STOPPED_AT_START, m_deckNumber, 0);
  return true;
}

bool BassStream::restart() { return stop() && play(); }

bool BassStream::startBassPipeline() { return PlaySplitters(); }

void BassStream::startSeek(double stepSeconds) {
  // A second call during a seek is ignored, including its step; the caller has to use stopSeek()
  // to change direction.
  if (m_seekTimer) return;
  m_seekStep = stepSeconds;
  m_seekTimer = new common::EngineTimer(this);
  connect(m_seekTimer, &common::EngineTimer::timeout, this, &BassStream::onTimer_seek);
  // The first step is taken at once, so that a short press moves the deck too.
  onTimer_seek();
  // The first step may have reached the end and ended the seek.
  if (m_seekTimer) m_seekTimer->start(kSeekIntervalMs);
}

bool BassStream::onTimer_seek() {
  const double t = getPosition() + m_seekStep;
  if (t > getLengthSeconds()) {
    // Held at the end, the seek would start over from the top; it ends here.
    const bool stopped = stop();
    stopSeek();
    return stopped;
  }
  // A seek backwards is held at the start: 1 s into the track, a step of -2 s gives 0, and the
  // timer keeps running.
  return setPositionSeconds(std::max(t, 0.0));
}

void BassStream::stopSeek() {
  if (!m_seekTimer) return;
  m_seekTimer->stop();
  // stopSeek() can be called from this timer's own timeout, through onTimer_seek(), so the timer
  // must not be deleted on the spot.
  m_seekTimer->deleteLater();
  m_seekTimer = nullptr;
}

void BassStream::setReverse(bool on) {
  if (!m_scratcher) return;
  m_scratcher->setReverse(on);
  emit stream_property_changed(AUDIO_REVERSE, m_deckNumber, on ? 1 : 0);
}

bool BassStream::isReverse() { return m_scratcher && m_scratcher->isReverse(); }

// ---------------------------------------------------------------------------
// Cueing flags

void BassStream::emitCueingFlags(bool on) {
  emit stream_property_changed(AUDIO_CUEING, m_deckNumber, on);
  emit stream_property_changed(AUDIO_SMART_CUEING, m_deckNumber, on);
}

bool BassStream::isCueing() { return m_cueing; }

bool BassStream::isSmartCueing() { return m_cueing; }

void BassStream::setCueing(bool on) {
  // Cueing and smart cueing share this flag: setting either changes the answer of both, though
  // only the signal of the one that was set goes out.
  m_cueing = on;
  emit stream_property_changed(AUDIO_CUEING, m_deckNumber, on);
}

void BassStream::setSmartCueing(bool on) {
  m_cueing = on;
  emit stream_property_changed(AUDIO_SMART_CUEING, m_deckNumber, on);
}

bool BassStream::isHotCueing() { return m_hotCueing; }

void BassStream::setHotCueing(bool on) { m_hotCueing = on; }

// ---------------------------------------------------------------------------
// Volume path

float BassStream::getVolume() { return float(m_volume.current); }

int BassStream::getOutputVolume() { return int(outputVolume() * 100.0f); }

float BassStream::getFade() { return m_fade; }

float BassStream::getVolumeFactor() { return float(m_volumeFactor.current); }

bool BassStream::setVolume(float volume) {
  const float v = std::clamp(volume, 0.0f, 100.0f);
  // The splitters get the product of fade, volume and factor: a volume of 80 with a fade of 0.5
  // and a factor of 1 makes 0.4. The new volume is stored and reported only once they have
  // accepted it.
  if (!SetVolumeSplitters(getFade() * v / 100.0f * getVolumeFactor(), false)) {
    logBassError(kTransportFile, QStringLiteral("dj::audio::BassStream::setVolume"), __LINE__);
    return false;
  }
  m_volume.current = v;
  emit stream_property_changed(AUDIO_DECK_VOLUME, m_deckNumber,
                               makeAudioPropVariant(m_volume, false));
  return true;
}

bool BassStream::applyFade(float fade) {
  // Kept even when no splitter exists yet, so the next setVolume() already includes it.
  m_fade = fade;
  if (!firstSplitter()) return false;
  const float f = std::clamp(fade, 0.0f, 1.0f);
  if (!SetVolumeSplitters(getVolume() / 100.0f * f * getVolumeFactor(), false)) {
    logBassError(kTransportFile, QStringLiteral("dj::audio::BassStream::applyFade"), __LINE__);
    return false;
  }
  return true;
}

bool BassStream::applyVolumeFactor(float factor) {
  const float x = std::clamp(factor, 0.0f, 1.0f);
  const bool done = SetVolumeSplitters(getVolume() * getFade() * x / 100.0f, false);
  // Taken over only on success, so that later products are built from the factor really in force.
  if (done) m_volumeFactor.current = x;
  return done;
}

bool BassStream::setGain(float db) {
  const float clamped = std::clamp(db, float(m_gain.min), float(m_gain.max));
  // While all bands are closed the gain is only remembered and the ramp's target stays untouched,
  // so moving the control does not open the sound again.
  if (m_allBandsClosed) {
    m_gain.current = clamped;
  } else {
    // Decibels become a factor: 0 dB is 1.0, -20 dB is 0.1 and +6 dB is about 2. The mixing thread
    // glides there in rampGain(), which avoids a jump in the sound.
    m_hooks->gainRamp.target.store(std::pow(10.0f, clamped / 20.0f), std::memory_order_relaxed);
    m_gain.current = clamped;
  }
  emit stream_property_changed(AUDIO_GAIN, m_deckNumber, makeAudioPropVariant(m_gain, true));
  return true;
}

float BassStream::getGain() { return float(m_gain.current); }

uint32_t BassStream::getLevel() { return snd::core().channelGetLevel(firstSplitter()); }

std::pair<float, float> BassStream::outputLevels() {
  float left = 0.0f, right = 0.0f;
  readLevel(left, right);
  return {left, right};
}

void BassStream::setPanelMode(int mode) {
  if (mode < 0 || mode > 3) return;
  if (mode == 3) {
    // An external source takes the deck's place: everything the deck
    // itself plays falls silent, and the views show the source.
    pause();
    stopAllSamples();
    stopSequencer();
    AudioMediaInfo media;
    media.title = QStringLiteral("External Source");
    media.lengthSeconds = -1.0;
    media.deck = m_deckNumber;
    emit stream_property_changed(AUDIO_MEDIA_INFO, m_deckNumber, QVariant::fromValue(media));
  } else if (m_sourceMode == 3) {
    // Leaving the external source shows the deck's own track again. It is a copy, so setting the
    // deck number leaves the stored record alone.
    AudioMediaInfo media = m_trackInfo.media;
    media.deck = m_deckNumber;
    emit stream_property_changed(AUDIO_MEDIA_INFO, m_deckNumber, QVariant::fromValue(media));
  }
  // Stored last, because the test for leaving mode 3 needs the old mode.
  m_sourceMode = mode;
  emit stream_property_changed(AUDIO_PANEL_MODE, m_deckNumber, mode);
}

// ---------------------------------------------------------------------------
// End of track

void BassStream::setEndWarningTime(double seconds) {
  m_endWarningTime = seconds;
  if (!m_scratcher) return;
  // The old marker goes first, or the warning would also come at its old place. Without a
  // scratcher only the time is kept.
  if (m_endWarningMarker) m_scratcher->removeMarker(m_endWarningMarker);
  const int64_t total = m_ring ? m_ring->totalFrames() : 0;
  // Counted back from the end: a 200 s track at 44100 Hz with a warning of 30 s gets its marker at
  // frame 7497000, which is 170 s in.
  const int64_t at = total - int64_t(seconds * double(ringSampleRate()));
  m_endWarningMarker = m_scratcher->addMarker(Scratcher::kEndWarning, at);
}

void BassStream::receiveSyncSignal(int markerId) {
  // 0 stands for "no marker". Without this test a report of 0 would match a marker field that has
  // not been set.
  if (markerId == 0) return;
  if (markerId == m_endWarningMarker) {
    emit stream_property_changed(AUDIO_END_WARNING, 0, 0);
  } else if (markerId == m_endMarker) {
    stop();
    if (m_scratcher) m_scratcher->seek(0);
    emit stream_property_changed(AUDIO_END_OF_TRACK, 0, m_deckNumber);
  }
}

// ---------------------------------------------------------------------------
// Beats

void BassStream::beat(long long beatNumber, double time) {
  m_tempoProvider.beat(beatNumber, time);
  // Only the number is left here; reportBeat() picks it up later, so beats that fall between two
  // of its calls come out as one report of the latest.
  m_beatNumber.store(beatNumber, std::memory_order_relaxed);
}

void BassStream::receiveBeatFromTrack(long long beatNumber, double time) { beat(beatNumber, time); }

void BassStream::reportBeat() {
  const long long current = m_beatNumber.load(std::memory_order_relaxed);
  if (current >= 0 && current != m_lastReportedBeat)
    emit stream_property_changed(AUDIO_BEAT_NUMBER, m_deckNumber,
                                 QVariant::fromValue(qint64(current)));
  // Updated even for a negative number, which is not reported itself. After 5, -1, 5 the second 5
  // is therefore sent again.
  m_lastReportedBeat = current;
}

// ---------------------------------------------------------------------------
// Scratch control

void BassStream::scratchTo(int delta) { scratchTo(delta, false); }

void BassStream::scratchTo(int delta, bool autoStop) {
  if (!m_scratcher) return;
  // The first call only takes hold of the track: it notes where the deck is and makes that the
  // target. Its delta is not used; movement begins with the second call.
  if (!m_scratching) {
    m_scratching = true;
    m_scratcher->startScratch();
    m_scratchStart = m_scratcher->getPositionSeconds();
    m_scratchOffset = 0.0;
    m_scratcher->setScratchTarget(m_scratchStart);
    m_scratchUpdateTimer = new common::EngineTimer(this);
    connect(m_scratchUpdateTimer, &common::EngineTimer::timeout, this, &BassStream::updateScratch);
    m_scratchUpdateTimer->start(kScratchUpdateMs);
  } else {
    const double sensitivity = app_settings::published()->general_options.scratchSensitivity;
    // A sensitivity of 50 gives a factor of 1, 100 gives 4 and 25 gives 0.25. At 50, a delta of
    // kStepMax moves the target by about 1.82 s.
    const double k = std::pow(sensitivity / 100.0 * 2.0, 2.0);
    m_scratchOffset += k * double(delta) / double(kStepMax) * kScratchFullTurn;
    const double t = m_scratchStart + m_scratchOffset;
    const double end = getLengthSeconds() - kScratchEndMargin;
    // The offset itself is cut back, not just the target. Otherwise movement past the end would
    // pile up and have to be undone before a turn in the other direction showed any effect.
    if (t >= end) m_scratchOffset = end - m_scratchStart;
    if (t < 0.0) m_scratchOffset = -m_scratchStart;
    m_scratcher->setScratchTarget(m_scratchStart + m_scratchOffset);
  }
  // Started by each such call, so the scratch ends on its own once the movements stop coming.
  if (autoStop) m_scratchTimeoutTimer->start(kScratchTimeoutMs);
}

void BassStream::updateScratch() {
  if (m_scratcher) m_scratcher->measureScratchSpeed();
}

void BassStream::receive_scratch_timed_out() { scratchStop(); }

void BassStream::scratchStop() {
  if (!m_scratcher) return;
  if (m_scratchUpdateTimer) {
    m_scratchUpdateTimer->stop();
    m_scratchUpdateTimer->deleteLater();
    m_scratchUpdateTimer = nullptr;
  }
  m_scratchTimeoutTimer->stop();
  // Clearing the state makes the next scratchTo() start afresh from wherever the deck is by then.
  m_scratching = false;
  m_scratchStart = 0.0;
  m_scratchOffset = 0.0;
  m_scratcher->stopScratch();
}

// ---------------------------------------------------------------------------
// Output close

void BassStream::suspendForOutputClose() {
  m_arranger.unplugFromMixer();
  // Must be read before the rate is set to 0 below, since isPlaying() looks at that rate and would
  // then answer false.
  m_wasPlaying = isPlaying();
  if (m_scratcher) {
    m_scratcher->setRate(0.0);
    emit stream_property_changed(AUDIO_PAUSED, m_deckNumber, 0);
  }
  removeSplitters();
}

// ---------------------------------------------------------------------------
// File probe

namespace {

// Why the layer would not open the file, as the import names it.
QString openRefusal(int code) {
  switch (code) {
    case SND_ERROR_EMPTY:
      return QStringLiteral("it is empty");
    case SND_ERROR_FILEOPEN:
      return QStringLiteral("it cannot be opened");
    case SND_ERROR_TIMEOUT:
      return QStringLiteral("the decoder took too long to open it");
    case SND_ERROR_CODEC:
      return QStringLiteral("the decoder has no codec for its audio");
    case SND_ERROR_MEM:
      return QStringLiteral("the decoder ran out of memory on it");
    default:
      return QStringLiteral("the decoder finds no audio in it");
  }
}

QString decoderText(uint32_t stream, const char* key) {
  char text[1024];
  // An absent tag gives an empty string. The buffer bounds how much of a long tag is taken.
  return dj::snd::core().streamGetTag(stream, key, text, sizeof text) > 0 ? QString::fromUtf8(text)
                                                                          : QString();
}

}  // namespace

// Returns an empty string on success and the reason otherwise. The info record is filled only
// after all checks have passed, so a refused file leaves it as it was.
QString probeFileInfo(const QString& path, AudioMediaInfo& info) {
  const snd_core_api& core = snd::core();
  const QByteArray name = path.toUtf8();
  // The flags and checks of the deck's decode ring (BassCircularBuffer),
  // as a look: the header and the first block, not the whole file, which
  // the deck's load and the analysis count.
  const uint32_t stream = core.streamCreateFile(name.constData(), 0, 0,
                                                BassCircularBuffer::kOpenFlags | SND_STREAM_PROBE);
  if (!stream) return openRefusal(core.errorGetCode());
  // The refusals after a successful open go through here, so that the stream is released with each
  // of them.
  const auto refuse = [&](const QString& why) {
    core.streamFree(stream);
    return why;
  };
  snd_channel_info channel{};
  core.channelGetInfo(stream, &channel);
  if (channel.chans > 2)
    return refuse(QStringLiteral("its %1 channels are more than a deck plays").arg(channel.chans));
  const uint64_t bytes = core.channelGetLength(stream, SND_POS_BYTE);
  // A length the layer cannot tell comes back as all bits set. It becomes 0 here and is refused by
  // the next test, which turns away an undefined number as well.
  double seconds = bytes == uint64_t(-1) ? 0.0 : core.channelBytes2Seconds(stream, bytes);
  if (channel.chans < 1 || !(seconds > 0.0))
    return refuse(QStringLiteral("the decoder gets no sound from it"));
  // A deck plays what the decoder gives: the first block, decoded.
  constexpr uint32_t kFirstFrames = 1024;
  // Two floats a frame are enough only because more than two channels were refused above. For
  // stereo the request is 1024 * 2 * 4 = 8192 bytes, exactly the size of this array.
  float first[kFirstFrames * 2];
  if (core.channelGetData(stream, first,
                          uint32_t(kFirstFrames * channel.chans * 4) | SND_DATA_FLOAT) <= 0)
    return refuse(QStringLiteral("the decoder gets no sound from it"));
  const uint64_t size = core.streamGetFilePosition(stream, SND_FILEPOS_SIZE);
  float frequency = 0.0f;
  core.channelGetAttribute(stream, SND_ATTRIB_FREQ, &frequency);
  info.lengthSeconds = seconds;
  // Kilobits a second, rounded to a whole number; 125 bytes are one kilobit. A file of 4800000
  // bytes lasting 200 s gives 192. It is an average over the whole file, tags and pictures
  // included, and 0 when the size is unknown.
  info.bitrate = size != uint64_t(-1) ? double(int(double(size) / (seconds * 125.0) + 0.5)) : 0.0;
  info.sampleRate = frequency;
  info.title = decoderText(stream, "title");
  info.artist = decoderText(stream, "artist");
  info.album = decoderText(stream, "album");
  core.streamFree(stream);
  return QString();
}

}  // namespace dj::audio
