#include "audio/deck/bassarrangersample.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "audio/deck/basssample3.h"
#include "audio/effects/renderguard.h"
#include "audio/records/basserror.h"
#include "audio/records/enginerecords.h"
#include "platform/realtime/fences.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

const QString kArrangerSampleFile = QStringLiteral("BassArrangerSample2.cpp");
constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
constexpr int kErrorPriority = 80;

bool refusedSuffix(const QString& path) {
  static const QStringList video = {"mpg", "mp4", "m4v", "asf", "wmv", "mov", "cda"};
  return video.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

BassArrangerSample::BassArrangerSample(int channel, uint32_t mixer)
    : QObject(nullptr), m_channel(channel), m_mixer(mixer) {}

// The hits go after unload's removals, as the member they are in.
BassArrangerSample::~BassArrangerSample() { unload(); }

// ---------------------------------------------------------------------------
// Load

bool BassArrangerSample::open(const QString& path) {
  static const QString where = QStringLiteral("dj::audio::BassArrangerSample::open");
  unload();
  m_path = path;
  m_title = QFileInfo(path).completeBaseName();
  const auto fail = [this] {
    m_path.clear();
    m_title.clear();
    RenderGuard::deleteAfterRemoval(std::exchange(m_sound, nullptr));
    return false;
  };
  if (refusedSuffix(path)) return fail();
  if (!decode(path)) return fail();
  if (!createVoices()) {
    logBassError(kArrangerSampleFile, where, 159);
    freeVoices();
    return fail();
  }
  m_loaded.store(true, std::memory_order_release);
  emit sample_property_changed(AUDIO_FILE_LOADED, m_channel + 1000, path);
  return true;
}

bool BassArrangerSample::decode(const QString& path) {
  auto sound = std::make_unique<Sound>();
  // A file another row or pad holds was checked and decoded by it.
  sound->decoded = DecodedSounds::find(path);
  if (!sound->decoded) {
    if (!decodeFile(path, sound.get())) return false;
  }
  sound->data = sound->decoded->data.data();
  sound->frames = sound->decoded->frames;
  sound->sampleRate = sound->decoded->sampleRate;
  m_sound = sound.release();
  return true;
}

bool BassArrangerSample::decodeFile(const QString& path, Sound* sound) {
  static const QString where = QStringLiteral("dj::audio::BassArrangerSample::open");
  const snd_core_api& core = snd::core();
  const uint32_t decoder =
      core.streamCreateFile(path.toUtf8().constData(), 0, 0, kDecodeFloat | SND_STREAM_PRESCAN);
  if (!decoder) return false;
  snd_channel_info info{};
  core.channelGetInfo(decoder, &info);
  const uint64_t bytes = core.channelGetLength(decoder, SND_POS_BYTE);
  const int channels = int(info.chans);
  if (bytes == uint64_t(-1) || channels <= 0 || info.freq == 0) {
    logBassError(kArrangerSampleFile, where, 92);
    core.streamFree(decoder);
    return false;
  }
  const double seconds = double(bytes) / (double(info.freq) * channels * 4.0);
  QString refusal;
  if (seconds > kMaxSeconds)
    refusal = tr("Audio sample too long!");
  else if (channels > 2)
    refusal = tr("Audio sample with maximum 2 channels are currently supported!");
  if (!refusal.isEmpty()) {
    core.streamFree(decoder);
    emit sample_error(DJERROR_SAMPLE_TOO_LONG, m_channel + 1000,
                      QVariant::fromValue(UIDJError{5, refusal, kErrorPriority}));
    return false;
  }

  // The whole file, mono widened to two equal channels.
  DecodedSound decoded;
  decoded.data = BassSample3::decodeAsStereo(core, decoder, channels,
                                             int64_t(bytes / (uint64_t(channels) * 4)));
  core.streamFree(decoder);
  decoded.frames = int64_t(decoded.data.size() / 2);
  decoded.sampleRate = int(info.freq);
  if (decoded.frames <= 0) return false;
  sound->decoded = DecodedSounds::keep(path, std::move(decoded));
  return true;
}

bool BassArrangerSample::createVoices() {
  static const QString where = QStringLiteral("dj::audio::BassArrangerSample::play");
  const snd_core_api& core = snd::core();
  for (size_t i = 0; i < m_streams.size(); ++i) {
    Hits::Slot& slot = m_hits->voices[i];
    Voice& voice = m_sound->voices[i];
    // Hits given before this sound was loaded are not for it.
    const uint64_t last = slot.hit.load(std::memory_order_acquire);
    voice.sound = m_sound;
    voice.slot = &slot;
    voice.hits = m_hits.get();
    voice.heard = last;
    voice.read = -2;
    slot.done.store(last, std::memory_order_release);
    m_streams[i] =
        core.streamCreate(uint32_t(m_sound->sampleRate), 2, kDecodeFloat | SND_SAMPLE_SOFTWARE,
                          &BassArrangerSample::voiceProc, &voice);
    if (!m_streams[i]) return false;
    if (m_mixer && !snd::mix().mixerStreamAddChannel(m_mixer, m_streams[i], SND_MIXER_CHAN_BUFFER))
      logBassError(kArrangerSampleFile, where, 169);
  }
  return true;
}

void BassArrangerSample::freeVoices() {
  static const QString where = QStringLiteral("dj::audio::BassArrangerSample::stop");
  for (uint32_t& stream : m_streams) {
    if (!stream) continue;
    // Out of the mixer first: once removed, the procedure is never called
    // again, so the sound it reads may go.
    if (snd::mix().mixerChannelGetMixer(stream) && !snd::mix().mixerChannelRemove(stream))
      logBassError(kArrangerSampleFile, where, 198);
    if (!snd::core().streamFree(stream)) logBassError(kArrangerSampleFile, where, 202);
    stream = 0;
  }
}

void BassArrangerSample::unload() {
  m_loaded.store(false, std::memory_order_release);
  freeVoices();
  // A render stalled inside a voice past the waits above may still use it.
  RenderGuard::deleteAfterRemoval(std::exchange(m_sound, nullptr));
  m_title.clear();
  m_path.clear();
}

void BassArrangerSample::replugToNewMixer(uint32_t mixer) {
  static const QString where = QStringLiteral("dj::audio::BassArrangerSample::replugToNewMixer");
  m_mixer = mixer;
  for (const uint32_t stream : m_streams) {
    if (!stream) continue;
    if (snd::mix().mixerChannelGetMixer(stream) && !snd::mix().mixerChannelRemove(stream))
      logBassError(kArrangerSampleFile, where, 215);
    if (mixer && !snd::mix().mixerStreamAddChannel(mixer, stream, SND_MIXER_CHAN_BUFFER))
      logBassError(kArrangerSampleFile, where, 219);
  }
}

// ---------------------------------------------------------------------------
// Pattern and hits

void BassArrangerSample::setPattern(const AUDIOArrangerSampleConfig& pattern) {
  uint32_t bits = 0;
  for (int s = 0; s < AUDIOArrangerSampleConfig::kSteps; ++s) {
    if (pattern.steps[size_t(s)]) bits |= 1u << s;
  }
  m_steps.store(bits, std::memory_order_release);
}

AUDIOArrangerSampleConfig BassArrangerSample::pattern() const {
  const uint32_t bits = m_steps.load(std::memory_order_acquire);
  AUDIOArrangerSampleConfig pattern;
  for (int s = 0; s < AUDIOArrangerSampleConfig::kSteps; ++s)
    pattern.steps[size_t(s)] = (bits >> s) & 1u;
  return pattern;
}

bool BassArrangerSample::isFree(const Hits::Slot& slot) const {
  const uint64_t hit = slot.hit.load(std::memory_order_acquire);
  return hit == slot.done.load(std::memory_order_acquire) ||
         hit <= m_hits->stoppedAt.load(std::memory_order_acquire);
}

int BassArrangerSample::voicesBusy() const {
  int busy = 0;
  for (const Hits::Slot& slot : m_hits->voices) busy += isFree(slot) ? 0 : 1;
  return busy;
}

void BassArrangerSample::play(int step, double soundTime) {
  if (step < 0 || step >= AUDIOArrangerSampleConfig::kSteps || !isLoaded()) return;
  if (!((m_steps.load(std::memory_order_acquire) >> step) & 1u)) return;
  // A free voice, else the one given the oldest hit.
  Hits::Slot* chosen = nullptr;
  for (Hits::Slot& slot : m_hits->voices) {
    if (isFree(slot)) {
      chosen = &slot;
      break;
    }
    if (!chosen ||
        slot.hit.load(std::memory_order_acquire) < chosen->hit.load(std::memory_order_acquire))
      chosen = &slot;
  }
  const uint64_t hit = m_lastHit.fetch_add(1, std::memory_order_acq_rel) + 1;
  chosen->sequence.fetch_add(1, std::memory_order_relaxed);
  dj::rt::releaseFence();
  chosen->soundTime.store(soundTime, std::memory_order_relaxed);
  chosen->hit.store(hit, std::memory_order_release);
  chosen->sequence.fetch_add(1, std::memory_order_release);
}

void BassArrangerSample::stop() {
  m_hits->stoppedAt.store(m_lastHit.load(std::memory_order_acquire), std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Mixing thread

uint32_t BassArrangerSample::voiceProc(uint32_t, void* buffer, uint32_t length,
                                       void* user) noexcept {
  return render(*static_cast<Voice*>(user), static_cast<float*>(buffer), length / 8) * 8;
}

// A block with nothing of the sound in it gives no frames: the mixer then
// skips the voice (and its resampling) rather than mix its silence.
uint32_t BassArrangerSample::render(Voice& voice, float* out, uint32_t frames) noexcept {
  const Sound& sound = *voice.sound;
  Hits::Slot& slot = *voice.slot;
  // The hit and its time, read as a pair; while play is changing them the
  // voice goes on with the hit it has (one not started yet waits a block).
  const uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
  uint64_t hit = slot.hit.load(std::memory_order_acquire);
  const double soundTime = slot.soundTime.load(std::memory_order_relaxed);
  dj::rt::acquireFence();
  const bool whole = !(sequence & 1u) && slot.sequence.load(std::memory_order_relaxed) == sequence;
  if (!whole) {
    if (voice.read == -1) return 0;
    hit = voice.heard;
  }
  if (hit <= voice.hits->stoppedAt.load(std::memory_order_acquire)) {
    voice.heard = hit;
    voice.read = -2;
    return 0;
  }
  if (hit != voice.heard) {
    voice.heard = hit;
    voice.read = -1;
  }
  if (voice.read == -2) return 0;
  uint32_t offset = 0;
  if (voice.read == -1) {
    // The block's first frame sounds at the clock's now: the hit starts on
    // its own frame inside the block, or at once when it is already late.
    const double at = std::round((soundTime - BassSample3::now()) * double(sound.sampleRate));
    if (at >= double(frames)) return 0;
    offset = at > 0.0 ? uint32_t(at) : 0;
    voice.read = 0;
  }
  const int64_t n = std::min<int64_t>(int64_t(frames - offset), sound.frames - voice.read);
  std::fill_n(out, size_t(frames) * 2, 0.0f);
  std::copy_n(sound.data + 2 * voice.read, size_t(n) * 2, out + 2 * size_t(offset));
  voice.read += n;
  if (voice.read >= sound.frames) {
    voice.read = -2;
    // A later hit's end may already have been marked by the next load's
    // voice while this render was held up: the mark only moves on.
    uint64_t done = slot.done.load(std::memory_order_acquire);
    while (done < hit && !slot.done.compare_exchange_weak(done, hit, std::memory_order_acq_rel,
                                                          std::memory_order_acquire)) {
    }
  }
  return frames;
}

}  // namespace dj::audio
