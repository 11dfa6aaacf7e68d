#include "audio/deck/scratcher.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "app/clock.h"
#include "audio/deck/framesource.h"
#include "audio/deck/ibeatnotify.h"
#include "audio/deck/looprecord.h"
#include "audio/records/deckrecords.h"
#include "platform/dsp/timestretcher.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kDecay = 0.995f;
constexpr float kDecayFloor = 0.0001f;
constexpr float kDenormalFloor = 0.000001f;

}  // namespace

Scratcher::Scratcher()
    : m_scratchTarget(kNaN), m_previousTarget(kNaN), m_clock(&common::seconds_since_start) {
  m_readBuffer.assign(size_t(m_maxInputFrames) * 2, 0.0f);
}

Scratcher::~Scratcher() {
  collectRetiredStretcher();
  delete m_nextStretcher.exchange(nullptr, std::memory_order_acq_rel);
}

void Scratcher::setSampleRate(double rate) {
  m_sampleRate.store(rate, std::memory_order_relaxed);
  m_targetSpeed = rate;
}

Scratcher::StretcherFactory Scratcher::stretcherFactory(int channels, int sampleRate) {
  return [channels, sampleRate](double pitch) {
    return dsp::TimeStretcher::create(channels, sampleRate, kBlockFrames, pitch);
  };
}

bool Scratcher::createStretcher(int channels, int sampleRate) {
  if (m_stretcher) return false;
  StretcherFactory factory = stretcherFactory(channels, sampleRate);
  const double key = m_keyRatio.load(std::memory_order_relaxed);
  auto stretcher = factory(std::isfinite(key) ? key : 1.0);
  if (!stretcher) {
    qDebug() << "Time-stretcher could not be created";
    return false;
  }
  return useStretcher(std::move(stretcher), std::move(factory));
}

bool Scratcher::useStretcher(std::unique_ptr<dsp::TimeStretcher> stretcher,
                             StretcherFactory factory) {
  if (m_stretcher || !stretcher) return false;
  // The output ring must take a block on top of what a call leaves in it.
  if (stretcher->channels() != 2 || stretcher->blockFrames() <= 0 ||
      stretcher->blockFrames() * 16 > kOutputRingBytes) {
    qDebug() << "Time-stretcher refused: it must be stereo with a block of at most"
             << kOutputRingBytes / 16 << "frames";
    return false;
  }
  const int block = stretcher->blockFrames();
  const int largest = std::max(stretcher->maxFramesNeeded(), kBlockFrames);
  try {
    m_readBuffer.assign(size_t(largest) * 2, 0.0f);
    m_planar.assign(size_t(largest) * 2, 0.0f);
    for (auto& plane : m_outPlanes) plane.assign(size_t(block), 0.0f);
    m_blockOut.assign(size_t(block) * 2, 0.0f);
  } catch (const std::bad_alloc&) {
    qDebug() << "Time-stretcher buffers could not be allocated";
    return false;
  }
  m_maxInputFrames = largest;
  stretcher->reset();
  // A stretcher made for a pitch keeps it.
  const double pitch = factory ? stretcher->pitch() : 1.0;
  if (!stretcher->setStretchPitch(1.0, pitch)) {
    qDebug() << "Time-stretcher refused the ratios 1 and" << pitch;
    return false;
  }
  m_stretch = 1.0;
  m_pitch = pitch;
  m_preparedPitch = pitch;
  m_prepared = stretcher.get();
  m_keyBySwap = bool(factory);
  m_stretcherFactory = std::move(factory);
  m_stretcher = std::move(stretcher);
  // A tempo set before the stretcher came may lie outside what it serves.
  if (m_stretcherFactory) setTempoRatio(m_tempoRatio.load(std::memory_order_relaxed));
  return true;
}

void Scratcher::setKeyRatio(double ratio) {
  m_keyRatio.store(ratio, std::memory_order_relaxed);
  if (!m_stretcherFactory || !std::isfinite(ratio)) return;
  const double pitch =
      std::clamp(ratio, dsp::TimeStretcher::kMinPitch, dsp::TimeStretcher::kMaxPitch);
  if (pitch == m_preparedPitch) return;
  prepareStretcher(pitch, stretchForTempo());
}

void Scratcher::setTempoRatio(double ratio) {
  m_tempoRatio.store(ratio, std::memory_order_relaxed);
  if (!m_stretcherFactory || !m_prepared) return;
  const double stretch = stretchForTempo();
  if (!m_prepared->serves(stretch, m_preparedPitch)) prepareStretcher(m_preparedPitch, stretch);
}

// The stretch the mixing thread asks for at the present tempo.
double Scratcher::stretchForTempo() const {
  const double tempo = m_tempoRatio.load(std::memory_order_relaxed);
  const double stretch =
      std::clamp(1.0 / tempo, dsp::TimeStretcher::kMinStretch, dsp::TimeStretcher::kMaxStretch);
  return std::isfinite(stretch) ? stretch : 1.0;
}

// Makes a stretcher for `pitch` that serves `stretch` and hands it to the
// mixing thread.
void Scratcher::prepareStretcher(double pitch, double stretch) {
  collectRetiredStretcher();
  std::unique_ptr<dsp::TimeStretcher> next = m_stretcherFactory(pitch);
  if (!next || next->channels() != 2 || next->blockFrames() != int(m_blockOut.size() / 2) ||
      next->maxFramesNeeded() > m_maxInputFrames || !next->prepareStretchPitch(stretch, pitch)) {
    qDebug() << "Time-stretcher for the new key or tempo could not be made; they stay";
    return;
  }
  next->reset();
  m_prepared = next.get();
  // A stretcher made earlier that the mixing thread has not taken yet is
  // ours again.
  delete m_nextStretcher.exchange(next.release(), std::memory_order_acq_rel);
  m_preparedPitch = pitch;
}

void Scratcher::collectRetiredStretcher() {
  delete m_retiredStretcher.exchange(nullptr, std::memory_order_acq_rel);
}

// ---- engine thread -------------------------------------------------------

int64_t Scratcher::getPositionFrames() const DJ_NONBLOCKING {
  const int64_t pending = m_pendingSeek.load(std::memory_order_acquire);
  if (pending >= 0) return pending;
  return std::llround(m_heard.load(std::memory_order_acquire));
}

double Scratcher::getPositionSeconds() const { return double(getPositionFrames()) / sampleRate(); }

void Scratcher::seek(int64_t frame) {
  if (frame < 0) return;
  m_endFlag.store(false, std::memory_order_release);
  m_pendingSeek.store(frame, std::memory_order_release);
}

void Scratcher::setSampleRateRatio(double ratio) {
  m_sampleRateRatio.store(std::clamp(ratio, -2.0, 2.0), std::memory_order_relaxed);
}

void Scratcher::startScratch() {
  m_previousTarget = kNaN;
  m_scratchTarget.store(kNaN, std::memory_order_relaxed);
  m_targetSpeed = 0.0;
  m_scratching.store(true, std::memory_order_release);
}

void Scratcher::stopScratch() {
  m_scratching.store(false, std::memory_order_release);
  m_targetSpeed = sampleRate();
}

void Scratcher::setScratchTarget(double seconds) {
  m_scratchTarget.store(seconds * sampleRate(), std::memory_order_relaxed);
}

void Scratcher::measureScratchSpeed() {
  const double now = m_clock();
  if (isScratching()) {
    const double target = m_scratchTarget.load(std::memory_order_relaxed);
    if (!std::isnan(m_previousTarget) && now != m_lastTargetTime) {
      const double speed = (target - m_previousTarget) / (now - m_lastTargetTime);
      m_targetSpeed = std::isfinite(speed) ? speed : 0.0;
    }
    m_previousTarget = target;
  } else {
    m_targetSpeed = sampleRate();
  }
  m_lastTargetTime = now;
}

void Scratcher::setLoop(LoopRecord* loop) {
  m_loop.store(loop, std::memory_order_release);
  m_loopChanged.store(true, std::memory_order_release);
}

int Scratcher::addMarker(int type, int64_t position) {
  std::lock_guard lock(m_writeMutex);
  const int count = m_markerCount.load(std::memory_order_relaxed);
  // A removed marker's slot first: the end warning is moved all the time.
  int slot = 0;
  while (slot < count && m_markers[size_t(slot)].type.load(std::memory_order_relaxed) != -1) ++slot;
  if (slot >= kMaxMarkers) return 0;
  Marker& marker = m_markers[size_t(slot)];
  marker.position.store(position, std::memory_order_relaxed);
  marker.generation.fetch_add(1, std::memory_order_relaxed);
  if (slot < count) {
    marker.type.store(type, std::memory_order_release);
  } else {
    marker.type.store(type, std::memory_order_relaxed);
    m_markerCount.store(count + 1, std::memory_order_release);
  }
  return slot + 1;
}

void Scratcher::removeMarker(int id) {
  std::lock_guard lock(m_writeMutex);
  if (id >= 1 && id <= m_markerCount.load(std::memory_order_relaxed))
    m_markers[size_t(id - 1)].type.store(-1, std::memory_order_relaxed);
}

void Scratcher::setBeatInfo(const AUDIOBPMResults& results, double sampleRate) {
  std::lock_guard lock(m_writeMutex);
  if (!results.beats.isEmpty()) {
    const AUDIOBeatInfo& first = results.beats.front();
    m_beat.rate = sampleRate;
    m_beat.firstBeat = first.time * sampleRate;
    m_beat.length = 60.0 / double(first.bpm) * sampleRate;
  } else if (sampleRate != m_beat.rate && m_beat.rate > 0.0) {
    m_beat.length *= sampleRate / m_beat.rate;
    m_beat.rate = sampleRate;
  }
  m_beatSequence.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  m_beatRate.store(m_beat.rate);
  m_firstBeat.store(m_beat.firstBeat);
  m_beatLength.store(m_beat.length);
  m_beatSequence.fetch_add(1, std::memory_order_release);
}

void Scratcher::post(const Report& report) {
  void* target = m_reportTarget.load(std::memory_order_acquire);
  if (!target) {
    m_reports.push(report);
    return;
  }
  const uint32_t kind = report.kind == Report::MarkerFired   ? kReportMarker
                        : report.kind == Report::BeatCrossed ? kReportBeat
                                                             : kReportStarved;
  const snd_report posted{kind, 0, int64_t(report.value), report.time, target};
  if (!dj::snd::core().reportPost(&posted)) m_droppedPosts.fetch_add(1, std::memory_order_relaxed);
}

int Scratcher::deliverReports() {
  int delivered = 0;
  Report report;
  while (m_reports.pop(report)) {
    ++delivered;
    if (report.kind == Report::MarkerFired) {
      emit syncSignal(int(report.value));
    } else if (report.kind == Report::BeatCrossed && m_beatReceiver) {
      m_beatReceiver->beat(report.value, report.time);
    }
  }
  return delivered;
}

float Scratcher::interpolate(const float* y, int stride, double t) {
  const float y0 = y[0], y1 = y[stride], y2 = y[2 * stride], y3 = y[3 * stride], y4 = y[4 * stride],
              y5 = y[5 * stride];
  const float z = float(t - 0.5);
  const float even1 = y3 + y2, odd1 = y3 - y2;
  const float even2 = y4 + y1, odd2 = y4 - y1;
  const float even3 = y5 + y0, odd3 = y5 - y0;
  const float c0 =
      0.4268598340937938f * even1 + 0.0723812351117003f * even2 + 0.00075893079450573f * even3;
  const float c1 =
      0.3583177234889326f * odd1 + 0.20451644554758297f * odd2 + 0.00562658797241955f * odd3;
  const float c2 =
      -0.21700917722129243f * even1 + 0.20051376594086157f * even2 + 0.01649541128040211f * even3;
  const float c3 =
      -0.2511271534374099f * odd1 + 0.04223025992200458f * odd2 + 0.02488727472995134f * odd3;
  const float c4 =
      0.04166946673533273f * even1 - 0.06250420114356986f * even2 + 0.02083473440841799f * even3;
  const float c5 =
      0.08349799235675044f * odd1 - 0.04174912841630993f * odd2 + 0.00834987866042734f * odd3;
  return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

void Scratcher::interpolateFrame(const float* stereo, double x, float* frame) {
  // The polynomial is fitted for the interval between its two middle
  // samples, so the position's whole part picks y[2] and t stays in [0, 1).
  const int64_t j = int64_t(std::floor(x));
  const double t = x - double(j);
  const float* y = stereo + 2 * (j - 2);
  frame[0] = interpolate(y, 2, t);
  frame[1] = interpolate(y + 1, 2, t);
}

// ---- mixing thread -------------------------------------------------------

int Scratcher::process(FrameSource* source, float* out, int lengthBytes) {
  if (!source || !out || lengthBytes < 0) return 0;
  const int frames = lengthBytes / 8;
  const double now = m_clock();
  copyBeatInfo();
  copyLoop();

  const double sampleRateRatio = m_sampleRateRatio.load(std::memory_order_relaxed);
  const double key = m_keyRatio.load(std::memory_order_relaxed);
  const double tempo = m_tempoRatio.load(std::memory_order_relaxed);
  const bool scratching = m_scratching.load(std::memory_order_acquire);
  double speed = sampleRateRatio * key;
  if (!scratching) speed *= m_rate.load(std::memory_order_relaxed);
  if (m_reverse.load(std::memory_order_relaxed)) speed = -speed;
  const double pitchCheck = key != 0.0 ? tempo / key : 0.0;
  const bool stalled = std::fabs(speed) < 0.01 || std::fabs(pitchCheck) < 0.01;

  if (stalled || scratching) heartbeat(source, now);
  // The stretcher's work ahead of need is one share per callback, however
  // many blocks this one takes, and waits for a callback in which the
  // other deck's stretcher neither works nor must. The period's length
  // needs no precision (the track's rate for the device's will do).
  if (m_stretcher) m_stretcher->beginPeriodAt(now, frames / sampleRate());

  int written;
  if (stalled) {
    written = pausedBlock(out, frames);
  } else if (scratching || !m_stretcher) {
    written = starved(out, scratchPath(source, out, frames, speed), frames);
  } else {
    written = starved(out, stretchPath(source, out, frames, speed), frames);
    reportBeatCrossing(now);
  }
  return written * 8;
}

// The decode ring had not caught up: the rest of the block decays from the
// last frame played, as a pause does, and the next frames fade in from
// there. The position stays on the first frame not played.
int Scratcher::starved(float* out, int written, int frames) {
  if (written >= frames) return written;
  pausedBlock(out + 2 * written, frames - written);
  const long long count = m_starvations.fetch_add(1, std::memory_order_relaxed) + 1;
  post(Report{Report::Starved, count, 0.0});
  return frames;
}

int Scratcher::pausedBlock(float* out, int frames) {
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      float h = m_held[c] * kDecay;
      if (std::fabs(h) <= kDecayFloor) h = 0.0f;
      m_held[c] = h;
      out[2 * i + c] = h;
    }
  }
  // Playing on fades in from wherever the decay stands.
  m_fadeCounter = kFadeFrames;
  m_fadeFrom[0] = m_held[0];
  m_fadeFrom[1] = m_held[1];
  return frames;
}

// A stretcher made for a new key replaces the one playing, once the one
// replaced before has been collected.
bool Scratcher::takeNextStretcher() {
  if (!m_nextStretcher.load(std::memory_order_acquire) ||
      m_retiredStretcher.load(std::memory_order_acquire)) {
    return false;
  }
  dsp::TimeStretcher* next = m_nextStretcher.exchange(nullptr, std::memory_order_acq_rel);
  if (!next) return false;
  m_retiredStretcher.store(m_stretcher.release(), std::memory_order_release);
  m_stretcher.reset(next);
  m_stretch = next->stretch();
  m_pitch = next->pitch();
  m_stretcherSwaps.fetch_add(1, std::memory_order_relaxed);
  return true;
}

int Scratcher::stretchPath(FrameSource* source, float* out, int frames, double speed) {
  const int direction = speed < 0.0 ? -1 : 1;
  const double sampleRateRatio = double(float(m_sampleRateRatio.load(std::memory_order_relaxed)));
  const double tempo = m_tempoRatio.load(std::memory_order_relaxed);
  const double key = m_keyRatio.load(std::memory_order_relaxed);
  const double stretch =
      std::clamp(1.0 / tempo, dsp::TimeStretcher::kMinStretch, dsp::TimeStretcher::kMaxStretch);
  const double pitch =
      std::clamp(key, dsp::TimeStretcher::kMinPitch, dsp::TimeStretcher::kMaxPitch);
  const bool bypass = stretch == 1.0 && pitch == 1.0;
  const Path path = bypass ? Path::Bypass : Path::Stretch;
  // The sample-rate ratio: how many of the stretch path's frames one frame
  // out moves on.
  const double step = std::min(std::fabs(sampleRateRatio), 2.0);
  const bool resampled = step != 1.0;
  // A new stretcher starts from the frame being heard, with the fade.
  const bool swapped = takeNextStretcher() && m_path == Path::Stretch;

  bool restarted = true;
  int64_t seekTo = m_pendingSeek.load(std::memory_order_acquire);
  if (seekTo >= 0) {
    const int64_t last = std::max<int64_t>(source->totalFrames() - 1, 0);
    resync(source, std::min(seekTo, last), true, direction);
    m_path = path;
    m_resampled = resampled;
    // A beat right at the target belongs to the first block.
    m_previousBlockPosition = double(m_readPosition);
    publishPosition(source);
    // A newer seek that came in meanwhile stays pending for the next call.
    m_pendingSeek.compare_exchange_strong(seekTo, -1, std::memory_order_acq_rel);
  } else if (m_path == Path::Fresh) {
    resync(source, m_readPosition, false, direction);
    m_path = path;
    m_resampled = resampled;
    m_previousBlockPosition = double(m_readPosition);
  } else if (m_path != path || m_direction != direction || m_resampled != resampled || swapped) {
    // Into or out of the bypass or the rate change, back from a scratch,
    // turning round, or a stretcher for a new key: carry on from the frame
    // being heard.
    if (m_path == Path::Scratch) m_previousBlockPosition = -1.0;
    resync(source, std::llround(m_heard.load(std::memory_order_relaxed)), true, direction);
    m_path = path;
    m_resampled = resampled;
  } else {
    restarted = false;
  }
  if (restarted) beginPlain(path, direction);

  const int written =
      m_plain ? plainPath(source, out, frames, step, direction, stretch, pitch)
              : stretchedFrames(source, out, frames, step, bypass, direction, stretch, pitch);
  return finishBlock(source, out, written);
}

// The stretch path's frames: from the output ring, or through the rate
// change.
int Scratcher::stretchedFrames(FrameSource* source, float* out, int frames, double step,
                               bool bypass, int direction, double stretch, double pitch) {
  if (m_resampled)
    return resampledFrames(source, out, frames, step, bypass, direction, stretch, pitch);
  int written = 0;
  for (;;) {
    const int stored = int(m_outputRing.size() / 8);
    const int n = std::min(stored, frames - written);
    if (n > 0) {
      m_outputRing.read(out + 2 * written, size_t(n) * 8);
      written += n;
    }
    if (written >= frames) break;
    if (!renderBlock(source, bypass, direction, stretch, pitch)) break;
  }
  return written;
}

// A restarted stretcher that starts up in steps gets the interpolator in
// front of it, either way round.
void Scratcher::beginPlain(Path path, int direction) {
  (void)direction;
  m_plain = path == Path::Stretch && m_stretcher && m_stretcher->needsWarmUp();
  if (!m_plain) return;
  m_plainPosition = double(m_readPosition);
  m_plainFrames = 0;
  m_stretchedFrames = 0;
  m_crossFaded = 0;
  m_cacheFrames = 0;
  m_spreadRestarts.fetch_add(1, std::memory_order_relaxed);
}

// One step of the stretcher's start-up, fed from where it reads. False when
// the decoder has not caught up.
bool Scratcher::warmStep(FrameSource* source, int direction, double stretch, double pitch) {
  applyRatios(false, stretch, pitch);
  const int n = m_stretcher->warmUpFramesNeeded();
  if (n > 0) {
    source->seek(m_readPosition);
    checkMarkers(source, direction);
    if ((direction > 0 ? readForward(source, n) : readBackward(source, n)) < 0) return false;
    m_framesFed += n;
  }
  return m_stretcher->warmUp(planarInput(n), n);
}

// While the stretcher starts: the interpolator plays from the restart on at
// the stretched speed; once the stretcher is ready it renders, a piece at a
// time, the frames already played (thrown away) until it stands where the
// interpolator does, then runs beside it through the cross-fade.
int Scratcher::plainPath(FrameSource* source, float* out, int frames, double step, int direction,
                         double stretch, double pitch) {
  // A step of the start-up costs about what a block of stretched sound
  // does: one per block of the call. The call that takes a step leaves the
  // stretched signal for the next.
  const bool stepped = m_stretcher->needsWarmUp();
  for (int k = std::max(1, frames / kBlockFrames); k > 0 && m_stretcher->needsWarmUp(); --k)
    if (!warmStep(source, direction, stretch, pitch)) break;
  const double advance = direction * step / m_stretch;
  // Backwards the frame heard at a position is the one before it, as the
  // stretcher reads it.
  const double behind = direction > 0 ? 0.0 : 1.0;
  int written = 0;
  while (m_plain && written < frames) {
    const int piece = std::min(frames - written, kPieceFrames);
    float* o = out + 2 * written;
    float* plain = m_plainPiece.data();
    int played = 0;
    for (; played < piece; ++played) {
      if (!frameAt(source, m_plainPosition - behind, plain + 2 * played)) break;
      m_plainPosition += advance;
      if (m_loopCopy.valid && m_plainPosition >= double(m_loopCopy.end))
        m_plainPosition -= double(m_loopCopy.end - m_loopCopy.start);
    }
    int mixed = 0;
    if (!stepped) {
      // The stretched signal renders at most twice the frames played: it
      // gains a piece on the interpolator per piece until level with it.
      source->seek(m_readPosition);
      int budget = 2 * played;
      const long long lag = m_plainFrames - m_stretchedFrames;
      if (lag > 0) {
        const int n = int(std::min<long long>(lag, budget));
        const int got =
            stretchedFrames(source, m_discard.data(), n, step, false, direction, stretch, pitch);
        m_stretchedFrames += got;
        budget -= got;
      }
      if (m_stretchedFrames == m_plainFrames && budget >= played) {
        mixed = stretchedFrames(source, o, played, step, false, direction, stretch, pitch);
        m_stretchedFrames += mixed;
        for (int i = 0; i < mixed && m_crossFaded < kCrossFadeFrames; ++i, ++m_crossFaded) {
          const float g = float(m_crossFaded) / float(kCrossFadeFrames);
          o[2 * i] = o[2 * i] * g + plain[2 * i] * (1.0f - g);
          o[2 * i + 1] = o[2 * i + 1] * g + plain[2 * i + 1] * (1.0f - g);
        }
      }
    }
    std::copy(plain + 2 * mixed, plain + 2 * played, o + 2 * mixed);
    m_plainFrames += played;
    written += played;
    if (m_crossFaded >= kCrossFadeFrames) m_plain = false;
    if (played < piece) return written;  // the decoder has not caught up
  }
  if (!m_plain && written < frames) {
    source->seek(m_readPosition);
    written += stretchedFrames(source, out + 2 * written, frames - written, step, false, direction,
                               stretch, pitch);
  }
  return written;
}

// The rate change: each frame out is interpolated at the tape position,
// which then moves on by `step` frames of the stretch path's output.
int Scratcher::resampledFrames(FrameSource* source, float* out, int frames, double step,
                               bool bypass, int direction, double stretch, double pitch) {
  int written = 0;
  while (written < frames) {
    if (int(m_tapePosition) + 3 >= m_tapeFrames) {
      if (!refillTape(source, bypass, direction, stretch, pitch)) break;
      continue;
    }
    interpolateFrame(m_tape.data(), m_tapePosition, out + 2 * written);
    m_tapePosition += step;
    ++written;
  }
  return written;
}

// Drops the tape's frames no longer needed and appends what the output
// ring holds, rendering a block into it first when it is empty. False when
// the decoder has not caught up.
bool Scratcher::refillTape(FrameSource* source, bool bypass, int direction, double stretch,
                           double pitch) {
  const int drop = std::min(int(m_tapePosition) - 2, m_tapeFrames);
  if (drop > 0) {
    std::copy(m_tape.begin() + 2 * drop, m_tape.begin() + 2 * m_tapeFrames, m_tape.begin());
    m_tapeFrames -= drop;
    m_tapePosition -= drop;
  }
  if (m_outputRing.size() < 8 && !renderBlock(source, bypass, direction, stretch, pitch))
    return false;
  const int n = std::min(int(m_outputRing.size() / 8), kTapeFrames - m_tapeFrames);
  m_outputRing.read(m_tape.data() + 2 * m_tapeFrames, size_t(n) * 8);
  m_tapeFrames += n;
  return n > 0;
}

void Scratcher::applyRatios(bool bypass, double stretch, double pitch) {
  // A stretcher made for its key keeps its pitch: a new key arrives as a
  // new stretcher.
  if (m_keyBySwap) pitch = m_pitch;
  if (!bypass && (stretch != m_stretch || pitch != m_pitch)) {
    if (m_stretcher->setStretchPitch(stretch, pitch)) {
      m_stretch = stretch;
      m_pitch = pitch;
    } else {
      m_ratioRefusals.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// The read buffer's first `frames` frames as two planes, denormals cut.
const float* const* Scratcher::planarInput(int frames) {
  float* left = m_planar.data();
  float* right = m_planar.data() + m_maxInputFrames;
  for (int i = 0; i < frames; ++i) {
    const float l = m_readBuffer[size_t(2 * i)];
    const float r = m_readBuffer[size_t(2 * i + 1)];
    left[i] = std::fabs(l) < kDenormalFloor ? 0.0f : l;
    right[i] = std::fabs(r) < kDenormalFloor ? 0.0f : r;
  }
  m_planarPointers[0] = left;
  m_planarPointers[1] = right;
  return m_planarPointers.data();
}

bool Scratcher::renderBlock(FrameSource* source, bool bypass, int direction, double stretch,
                            double pitch) {
  applyRatios(bypass, stretch, pitch);
  const int n = bypass ? kBlockFrames : m_stretcher->framesNeeded();
  checkMarkers(source, direction);
  const int64_t got = direction > 0 ? readForward(source, n) : readBackward(source, n);
  if (got < 0) return false;  // the decoder has not caught up
  m_framesFed += n;

  if (bypass) {
    m_bypassRendered += n;
    m_outputRing.write(m_readBuffer.data(), size_t(n) * 8);
    return true;
  }

  const float* const* in = planarInput(n);
  float* outPlanes[2] = {m_outPlanes[0].data(), m_outPlanes[1].data()};
  m_stretcher->process(in, n, outPlanes);
  const int block = m_stretcher->blockFrames();
  for (int i = 0; i < block; ++i) {
    m_blockOut[size_t(2 * i)] = outPlanes[0][i];
    m_blockOut[size_t(2 * i + 1)] = outPlanes[1][i];
  }
  m_bypassRendered = 0.0;
  m_outputRing.write(m_blockOut.data(), size_t(block) * 8);
  return true;
}

// What the source holds decoded from its position on, up to `frames`.
int64_t Scratcher::readSome(FrameSource* source, float* stereo, int64_t frames) {
  int64_t got = 0;
  const int64_t total = source->totalFrames();
  while (got < frames) {
    if (source->readPosition() >= total) break;
    const int64_t r = source->read(stereo + 2 * got, frames - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

int64_t Scratcher::readForward(FrameSource* source, int frames) {
  float* buffer = m_readBuffer.data();
  std::fill(buffer, buffer + 2 * frames, 0.0f);
  const int64_t total = source->totalFrames();
  const LoopCopy& loop = m_loopCopy;

  // A read that comes back short before the end of the track puts the
  // source back where the block began and plays nothing of it: the block
  // is played whole once the decoder has caught up.
  const auto behind = [&](int64_t from) {
    source->seek(from);
    return int64_t(-1);
  };
  if (loop.valid) {
    if (m_readPosition >= loop.end) {
      const int64_t target =
          loop.wrap ? loop.start + (m_readPosition - loop.end) % (loop.end - loop.start)
                    : loop.start;
      source->seek(target);
      m_readPosition = target;
    }
    if (m_readPosition + frames >= loop.end) {
      const int64_t first = loop.end - m_readPosition;
      const int64_t gotFirst = first > 0 ? readSome(source, buffer, first) : 0;
      if (first > 0 && gotFirst < first && source->readPosition() < total)
        return behind(m_readPosition);
      // The rest comes from the loop start, which the ring keeps decoded
      // (its prefetch).
      source->seek(loop.start);
      const int64_t rest = frames - first;
      const int64_t gotRest = readSome(source, buffer + 2 * first, rest);
      if (gotRest < rest && source->readPosition() < total) return behind(m_readPosition);
      m_readPosition = loop.start + gotRest;
      return gotFirst + gotRest;
    }
  }

  const int64_t got = readSome(source, buffer, frames);
  if (got < frames && source->readPosition() < total) return behind(m_readPosition);
  m_readPosition = source->readPosition();
  return got;
}

int64_t Scratcher::readBackward(FrameSource* source, int frames) {
  float* buffer = m_readBuffer.data();
  std::fill(buffer, buffer + 2 * frames, 0.0f);
  // Before the track's start the position runs on through silence.
  const int64_t to = m_readPosition;
  const int64_t from = std::max<int64_t>(0, to - frames);
  const int64_t count = std::max<int64_t>(0, to - from);
  if (count > 0) {
    // Only what the decoder already holds: the window reaches back a block
    // or more, and a miss is tried again next call.
    if (!source->seek(from)) return -1;
    if (readSome(source, buffer, count) < count) return -1;
    for (int64_t a = 0, b = count - 1; a < b; ++a, --b) {
      std::swap(buffer[2 * a], buffer[2 * b]);
      std::swap(buffer[2 * a + 1], buffer[2 * b + 1]);
    }
  }
  m_readPosition = to - frames;
  return count;
}

int Scratcher::scratchPath(FrameSource* source, float* out, int frames, double speed) {
  if (m_path != Path::Scratch) {
    int64_t pending = m_pendingSeek.load(std::memory_order_acquire);
    const double start = pending >= 0 ? double(pending) : m_heard.load(std::memory_order_relaxed);
    resync(source, std::llround(start), true, 1);
    m_scratchPosition = start;
    if (pending >= 0) m_pendingSeek.compare_exchange_strong(pending, -1, std::memory_order_acq_rel);
    m_history.fill(0.0);
    m_smoothingSum = 0.0;
    m_smoothingIndex = 0;
    m_path = Path::Scratch;
  }

  const double target = m_scratchTarget.load(std::memory_order_relaxed);
  const bool follow = m_scratching.load(std::memory_order_relaxed) && std::isfinite(target);
  const double last = std::max(0.0, double(source->totalFrames() - 4));
  const double gain = kScratchGain / sampleRate() * std::fabs(speed);
  int written = 0;
  while (written < frames) {
    const double delta = follow ? target - m_scratchPosition : 0.0;
    double& slot = m_history[size_t(m_smoothingIndex)];
    m_smoothingSum -= slot;
    slot = delta / kSmoothingFrames;
    m_smoothingSum += slot;
    m_smoothingIndex = (m_smoothingIndex + 1) % kSmoothingFrames;
    const double step = std::fabs(m_smoothingSum) < 1.0 ? 0.0 : m_smoothingSum;
    m_scratchPosition = std::clamp(m_scratchPosition + step * gain, 0.0, last);
    if (!frameAt(source, m_scratchPosition, out + 2 * written)) break;
    ++written;
  }

  return finishBlock(source, out, written);
}

bool Scratcher::frameAt(FrameSource* source, double x, float* frame) {
  const int64_t j = int64_t(std::floor(x));
  const double t = x - double(j);
  if (j >= source->totalFrames() - 4) {
    frame[0] = frame[1] = 0.0f;
    return true;
  }
  const int64_t lo = j - 2, hi = j + 3;
  const int64_t need = std::max<int64_t>(lo, 0);
  if (need < m_cacheStart || hi >= m_cacheStart + m_cacheFrames) {
    // Refill around the position; the scratch moves either way.
    const int64_t start = std::max<int64_t>(0, lo - (kCacheFrames / 2 - 3));
    m_cacheFrames = 0;
    if (!source->seek(start)) return false;
    m_cacheStart = start;
    m_cacheFrames = readSome(source, m_cache.data(), kCacheFrames);
    if (hi >= m_cacheStart + m_cacheFrames) return false;
  }
  // Frames before the track's start are silence.
  float y[12];
  for (int k = 0; k < 6; ++k) {
    const int64_t index = lo + k;
    const bool inside = index >= 0;
    y[2 * k] = inside ? m_cache[size_t(2 * (index - m_cacheStart))] : 0.0f;
    y[2 * k + 1] = inside ? m_cache[size_t(2 * (index - m_cacheStart) + 1)] : 0.0f;
  }
  interpolateFrame(y, 2.0 + t, frame);
  return true;
}

void Scratcher::resync(FrameSource* source, int64_t position, bool fade, int direction) {
  position = std::clamp<int64_t>(position, 0, std::max<int64_t>(source->totalFrames(), 0));
  source->seek(position);
  m_readPosition = position;
  m_scratchPosition = double(position);
  m_framesFed = 0.0;
  m_bypassRendered = 0.0;
  if (m_stretcher) m_stretcher->reset();
  m_outputRing.clear();
  // The rate change starts on the position's frame, after two silent ones.
  std::fill_n(m_tape.begin(), 4, 0.0f);
  m_tapeFrames = 2;
  m_tapePosition = 2.0;
  m_cacheFrames = 0;
  m_direction = direction;
  m_plain = false;
  if (fade) {
    m_fadeCounter = kFadeFrames;
    m_fadeFrom[0] = m_held[0];
    m_fadeFrom[1] = m_held[1];
  }
}

// The end of every block, played or scratched: the fade, the last frame
// held for the next block, and the position the engine reads.
int Scratcher::finishBlock(FrameSource* source, float* out, int written) {
  applyFade(out, written);
  if (written > 0) {
    m_held[0] = out[2 * (written - 1)];
    m_held[1] = out[2 * (written - 1) + 1];
  }
  publishPosition(source);
  return written;
}

void Scratcher::applyFade(float* out, int frames) {
  for (int i = 0; i < frames && m_fadeCounter > 0; ++i, --m_fadeCounter) {
    const float f = float(m_fadeCounter) / float(kFadeFrames);
    out[2 * i] = out[2 * i] * (1.0f - f) + m_fadeFrom[0] * f;
    out[2 * i + 1] = out[2 * i + 1] * (1.0f - f) + m_fadeFrom[1] * f;
  }
}

void Scratcher::checkMarkers(FrameSource* source, int direction) {
  if (direction < 0) return;
  const int64_t total = source->totalFrames();
  const int count = m_markerCount.load(std::memory_order_acquire);
  for (size_t i = 0; i < size_t(count); ++i) {
    Marker& marker = m_markers[i];
    const int type = marker.type.load(std::memory_order_acquire);
    bool fires = false;
    if (type == kEndOfTrack) {
      // Once per arrival at the end: a seek clears the end flag again.
      fires = m_readPosition >= total && !m_endFlag.load(std::memory_order_acquire);
      if (fires) m_endFlag.store(true, std::memory_order_release);
    } else if (type == kEndWarning) {
      fires = marker.firedGeneration != marker.generation.load(std::memory_order_relaxed) &&
              m_readPosition >= marker.position.load(std::memory_order_relaxed);
    }
    if (fires) {
      marker.firedGeneration = marker.generation.load(std::memory_order_relaxed);
      post(Report{Report::MarkerFired, (long long)(i + 1), 0.0});
    }
  }
}

void Scratcher::copyLoop() {
  if (m_loopChanged.exchange(false, std::memory_order_acq_rel)) m_loopCopy.valid = false;
  LoopRecord* loop = m_loop.load(std::memory_order_acquire);
  if (!loop) {
    m_loopCopy.valid = false;
    return;
  }
  LoopRecord::Copy copy;
  if (!loop->copy(copy)) return;  // being written: keep the last copy for this call
  m_loopCopy.wrap = copy.wrap;
  m_loopCopy.start = copy.start;
  m_loopCopy.end = copy.end;
  m_loopCopy.valid = copy.start >= 0 && copy.end > copy.start;
}

void Scratcher::copyBeatInfo() {
  const uint64_t before = m_beatSequence.load(std::memory_order_acquire);
  if (before & 1) return;  // being written: keep the last copy
  const double rate = m_beatRate.load();
  const double first = m_firstBeat.load();
  const double length = m_beatLength.load();
  if (m_beatSequence.load(std::memory_order_acquire) != before) return;
  m_rtBeatRate = rate;
  m_rtFirstBeat = first;
  m_rtBeatLength = length;
}

void Scratcher::heartbeat(FrameSource* source, double now) {
  const double interval = m_rtBeatLength / double(source->sampleRate());
  if (!(interval > 0.0) || !std::isfinite(interval)) return;
  const double since = now - m_lastBeatTime;
  if (since < interval) return;
  post(Report{Report::BeatCrossed, -1, now});
  const double overshoot = since - interval;
  m_lastBeatTime = now - (overshoot >= 0.0 && overshoot < interval ? overshoot : 0.0);
}

void Scratcher::publishPosition(FrameSource* source) {
  double heard;
  if (m_path == Path::Scratch) {
    heard = m_scratchPosition;
  } else if (m_plain) {
    heard = m_plainPosition;
  } else {
    const double rendered = m_path == Path::Bypass || !m_stretcher
                                ? m_bypassRendered
                                : m_stretcher->renderedInputFrames();
    // Frames in the output ring are rendered but not heard yet.
    const double perOutputFrame = m_path == Path::Bypass ? 1.0 : 1.0 / m_stretch;
    double waiting = double(m_outputRing.size() / 8);
    if (m_resampled) waiting += double(m_tapeFrames) - m_tapePosition;
    waiting *= perOutputFrame;
    heard = double(m_readPosition) - m_direction * (m_framesFed - rendered + waiting);
    // The reading already wrapped while the loop's end is still playing.
    if (m_direction > 0 && m_loopCopy.valid && heard < double(m_loopCopy.start))
      heard = double(m_loopCopy.end) - (double(m_loopCopy.start) - heard);
  }
  heard = std::clamp(heard, 0.0, double(std::max<int64_t>(source->totalFrames(), 0)));
  m_heard.store(heard, std::memory_order_release);
}

void Scratcher::reportBeatCrossing(double now) {
  const double q = m_heard.load(std::memory_order_relaxed);
  double p = m_previousBlockPosition;
  m_previousBlockPosition = q;
  const double length = m_rtBeatLength, first = m_rtFirstBeat;
  if (p < 0.0 || !(length > 0.0) || !std::isfinite(length) || first < 0.0) return;
  if (m_loopCopy.valid && q < p) p = double(m_loopCopy.start);
  if (p > q) return;
  // A beat belongs to the block that starts at or before it and ends after
  // it, so a block ending exactly on a beat leaves it to the next one.
  const double bp = (p - first) / length;
  const double bq = (q - first) / length;
  const double beat = std::ceil(bq) - 1.0;
  if (beat < 0.0 || beat < bp) return;
  const double offset = (beat - bp) * length / m_rtBeatRate;
  post(Report{Report::BeatCrossed, (long long)beat, now + offset});
  m_lastBeatTime = now;
}

}  // namespace dj::audio
