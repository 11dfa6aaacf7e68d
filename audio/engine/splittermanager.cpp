/*
 * Feeds one decoding source to several output mixers through a splitter for each, and meters what
 * the source sends. CreateSplitters builds the set paused and hangs the level hook on the first
 * splitter; PlaySplitters and PauseSplitters then switch the set together. On the mixing thread
 * levelDsp publishes a meter value for each frame of a block under a sequence number, and
 * readLevel picks the frame that matches the time passed since. removeSplitters takes the hook off
 * before it frees the splitters, and has to be called for them to be freed at all.
 */
#include "audio/engine/splittermanager.h"

#include <algorithm>
#include <cmath>

#include "app/clock.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/peakmeter.h"
#include "audio/records/basserror.h"
#include "platform/realtime/fences.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr uint32_t kSplitterIntoOutput = 0x32010;  // matrix, paused, buffered, 0x10
constexpr int kReadTries = 8;

std::atomic<double> g_meterScale{3.0};
std::atomic<bool> g_scaleRead{false};
std::atomic<SplitterManager::Clock> g_clock{nullptr};

double now() {
  const SplitterManager::Clock clock = g_clock.load(std::memory_order_relaxed);
  return clock ? clock() : common::seconds_since_start();
}

void report(const char* function, int line) {
  logBassError(QStringLiteral("splittermanager.cpp"),
               QStringLiteral("dj::audio::SplitterManager::") + QLatin1String(function), line);
}

}  // namespace

SplitterManager::Level::Level()
    : buffer(new float[kMeterBufferFloats]), scratch(new float[kMeterBufferFloats]) {
  std::fill_n(buffer.get(), kTouchedFloats, 0.0f);
  std::fill_n(scratch.get(), kTouchedFloats, 0.0f);
}

SplitterManager::Level::~Level() = default;

SplitterManager::SplitterManager(QObject* parent) : QObject(parent) {
  // The exchange lets just one manager read the setting; a missing or non-numeric value leaves the
  // scale at 3.0.
  if (!g_scaleRead.exchange(true)) {
    bool ok = false;
    const double scale = settings_manager::instance()
                             ->value(Settings_General, QStringLiteral("vumeter-scale-factor"))
                             .toDouble(&ok);
    if (ok && std::isfinite(scale)) g_meterScale.store(scale);
  }
}

SplitterManager::~SplitterManager() {
  // The splitters belong to whoever removes them, but the level hook points
  // at the manager's level: it must not outlive the manager (the level
  // outlives a render stalled inside it).
  if (m_levelDsp && !m_splitters.empty() && snd::api().core)
    snd::core().channelRemoveDSP(m_splitters.front().splitter, m_levelDsp);
}

double SplitterManager::meterScale() { return g_meterScale.load(); }

void SplitterManager::forgetMeterScale() {
  // The scale is reset before the flag: the other way round, a manager constructed in between
  // could read the setting and have its value overwritten with 3.0.
  g_meterScale.store(3.0);
  g_scaleRead.store(false);
}

void SplitterManager::setClock(Clock clock) { g_clock.store(clock); }

void SplitterManager::CreateSplitters(uint32_t source, const std::vector<AudioMixer*>& outputs,
                                      int sourceType) {
  // An earlier set goes first, so that the list starts empty and a size of 1 below marks the first
  // new splitter.
  removeSplitters();
  const snd_core_api& core = snd::core();
  const snd_mix_api& mix = snd::mix();
  for (AudioMixer* output : outputs) {
    if (!output) continue;
    const int type = output->outputType();
    if (type != 0 && type != 1 && type != sourceType) continue;
    const uint32_t splitter = mix.splitStreamCreate(source, SND_STREAM_DECODE, nullptr);
    if (!splitter) {
      report("CreateSplitters", __LINE__);
      continue;
    }
    if (!mix.mixerStreamAddChannel(output->stream(), splitter, kSplitterIntoOutput))
      report("CreateSplitters", __LINE__);
    if (!mix.mixerChannelSetMatrix(splitter, output->matrix())) report("CreateSplitters", __LINE__);
    m_splitters.push_back({splitter, output->stream(), type});
    // The splitters carry the same source, so one meter is enough. It sits on the front entry,
    // which is where the destructor and removeSplitters look for the hook.
    if (m_splitters.size() != 1) continue;

    snd_channel_info info{};
    int channels = m_level->channels;
    if (core.channelGetInfo(splitter, &info) && info.chans > 0) {
      m_sampleRate = info.freq;
      channels = static_cast<int>(info.chans);
    }
    // The level is filled in completely before the hook is set, as the mixing thread may use it
    // from then on.
    Level& level = *m_level;
    level.channels = channels;
    level.frameBytes = static_cast<uint32_t>(channels) * sizeof(float);
    level.meter = std::make_unique<PeakMeter>(m_sampleRate, channels);
    level.lastBlockTime.store(-1.0);
    // With 0 frames readLevel reports silence until the hook has metered its first block.
    level.lastBlockFrames.store(0);
    m_levelDsp = core.channelSetDSP(splitter, &SplitterManager::levelDsp, &level, kLevelPriority);
  }
}

void SplitterManager::removeSplitters() {
  const snd_core_api& core = snd::core();
  const snd_mix_api& mix = snd::mix();
  if (!m_splitters.empty()) {
    // Once the hook is removed the mixing thread no longer meters.
    if (m_levelDsp) core.channelRemoveDSP(m_splitters.front().splitter, m_levelDsp);
    m_levelDsp = 0;
    // A render stalled inside the hook past that wait may still be
    // metering: the level it holds goes once it returned.
    if (RenderGuard::removalUnsettled())
      m_level.replace(new Level);
    else
      m_level->meter.reset();
  }
  for (const Record& r : m_splitters) {
    mix.mixerChannelRemove(r.splitter);
    core.streamFree(r.splitter);
  }
  m_splitters.clear();
  // Makes readLevel return zeros from here on instead of the last block's values.
  m_level->lastBlockFrames.store(0);
}

uint64_t SplitterManager::splitRealigns() const {
  if (m_splitters.empty()) return 0;
  const uint64_t count = snd::mix().splitStreamRealigns(m_splitters.front().splitter);
  // UINT64_MAX is taken as a failed query and counts as no moves.
  return count == UINT64_MAX ? 0 : count;
}

bool SplitterManager::PlaySplitters() {
  // No settling wait: the start-together lock lets every splitter start on
  // the same frame at its outputs' next block.
  const snd_mix_api& mix = snd::mix();
  for (const Record& r : m_splitters) mix.channelLock(r.mixer, 1);
  bool ok = true;
  for (const Record& r : m_splitters) {
    // Flags 0 under the pause mask clear that one bit. A failure is reported but does not keep the
    // remaining splitters from starting.
    if (mix.mixerChannelFlags(r.splitter, 0, SND_MIXER_CHAN_PAUSE) == UINT32_MAX) {
      report("PlaySplitters", __LINE__);
      ok = false;
    }
  }
  // Reached after a failed start too, so that no output stays locked.
  for (const Record& r : m_splitters) mix.channelLock(r.mixer, 0);
  return ok;
}

bool SplitterManager::PauseSplitters() {
  bool ok = true;
  for (const Record& r : m_splitters) {
    if (snd::mix().mixerChannelFlags(r.splitter, SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE) ==
        UINT32_MAX) {
      report("PauseSplitters", __LINE__);
      ok = false;
    }
  }
  return ok;
}

bool SplitterManager::SetVolumeSplitters(float volume, bool headphone) {
  bool ok = true;
  for (const Record& r : m_splitters) {
    // Type 1 is the headphone output: with headphone set only that type passes, otherwise
    // everything but it.
    if ((r.outputType == 1) != headphone) continue;
    if (!snd::core().channelSetAttribute(r.splitter, SND_ATTRIB_VOL, volume)) {
      report("SetVolumeSplitters", __LINE__);
      ok = false;
    }
  }
  return ok;
}

uint32_t SplitterManager::firstSplitter() const {
  return m_splitters.empty() ? 0 : m_splitters.front().splitter;
}

float SplitterManager::outputVolume() const {
  // The first match decides. SetVolumeSplitters treats the non-headphone splitters alike, so one
  // can stand for the others.
  for (const Record& r : m_splitters) {
    if (r.outputType != 0 && r.outputType != 2 && r.outputType != 3) continue;
    float volume = 0.5f;
    snd::core().channelGetAttribute(r.splitter, SND_ATTRIB_VOL, &volume);
    return volume;
  }
  return 0.5f;
}

void SplitterManager::levelDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto* self = static_cast<Level*>(user);
  const uint32_t floats = length / sizeof(float);
  // A block must fit into scratch and buffer. A larger one, or one arriving without a meter, is
  // skipped and the values published last stay in place.
  if (floats >= static_cast<uint32_t>(kMeterBufferFloats) || !self->meter) return;
  // The length is in bytes: 4096 bytes of stereo floats at 8 bytes a frame give 512 frames and
  // 1024 values.
  const uint32_t frames = length / self->frameBytes;
  // Metering goes to scratch while the sequence is still even, so readers are turned away only
  // during the short copy below.
  self->meter->process(buffer, self->scratch.get(), frames);
  const uint32_t values = frames * static_cast<uint32_t>(self->channels);
  const uint32_t seq = self->sequence.load(std::memory_order_relaxed);
  // Odd means a block is being written. Only the hook changes the number, so a plain load and
  // store do without an atomic increment.
  self->sequence.store(seq + 1, std::memory_order_relaxed);
  // Keeps the new values from becoming visible ahead of the odd number; a reader could otherwise
  // accept a mix of two blocks.
  dj::rt::releaseFence();
  for (uint32_t i = 0; i < values; ++i)
    std::atomic_ref<float>(self->buffer[i]).store(self->scratch[i], std::memory_order_relaxed);
  self->lastBlockTime.store(now(), std::memory_order_relaxed);
  self->lastBlockFrames.store(static_cast<int>(frames), std::memory_order_relaxed);
  self->sequence.store(seq + 2, std::memory_order_release);
}

void SplitterManager::readLevel(float& left, float& right) const {
  left = right = 0.0f;
  const Level& level = *m_level;
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    const uint32_t before = level.sequence.load(std::memory_order_acquire);
    // An odd number uses up one try; when all tries fail, both levels stay at 0.
    if (before & 1u) continue;
    const int frames = level.lastBlockFrames.load(std::memory_order_relaxed);
    if (frames <= 0) return;
    const double elapsed =
        std::max(0.0, now() - level.lastBlockTime.load(std::memory_order_relaxed));
    double position = std::trunc(elapsed * m_sampleRate);
    // Holds the last frame when the next block is late: at 44100 Hz, 5 ms after a 512-frame block
    // the position is 220, while 20 ms would give 882 and is cut to 511.
    if (!(position < frames)) position = frames - 1;
    const auto base = static_cast<std::size_t>(position) * static_cast<std::size_t>(level.channels);
    const float l = std::atomic_ref<float>(level.buffer[base]).load(std::memory_order_relaxed);
    // A mono source has no second value in its frame, so the right level repeats the left.
    const float r = std::atomic_ref<float>(level.buffer[base + (level.channels > 1 ? 1 : 0)])
                        .load(std::memory_order_relaxed);
    // Keeps the loads above from slipping past the second look at the sequence, which throws the
    // values away if the hook wrote meanwhile.
    dj::rt::acquireFence();
    if (level.sequence.load(std::memory_order_relaxed) != before) continue;
    const auto scale = static_cast<float>(meterScale());
    left = l * scale;
    right = r * scale;
    return;
  }
}

}  // namespace dj::audio
