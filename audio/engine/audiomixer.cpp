#include "audio/engine/audiomixer.h"

#include <cmath>

#include "audio/engine/basserror.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr uint32_t kOutputMixerFlags = SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;
constexpr int kVolumePriority = -10001;
constexpr float kRampThreshold = 0.001f;

void reportError(int line) {
  logBassError(QStringLiteral("audiomixer.cpp"), QStringLiteral("dj::audio::AudioMixer::init"),
               line);
}

}  // namespace

AudioMixer::AudioMixer(const Route& route, QObject* parent) : QObject(parent), m_route(route) {}

AudioMixer::~AudioMixer() { closeStream(); }

bool AudioMixer::buildMatrix(const Route& route, std::vector<float>& matrix) {
  const int channels = route.deviceChannels;
  if (channels < 1) return false;
  int channel = route.channel;
  if (channel < 0 || channel >= channels) channel = 0;
  // A stereo pair needs the channel after the first one.
  if (!route.mono && channel + 1 >= channels) return false;
  matrix.assign(static_cast<std::size_t>(channels) * 2, 0.0f);
  const auto at = [&matrix](int deviceChannel, int source) -> float& {
    return matrix[static_cast<std::size_t>(deviceChannel) * 2 + static_cast<std::size_t>(source)];
  };
  if (!route.mono) {
    at(channel, 0) = 1.0f;
    at(channel + 1, 1) = 1.0f;
  } else if (route.monoType == 0) {
    at(channel, 0) = 1.0f;
  } else if (route.monoType == 1) {
    at(channel, 1) = 1.0f;
  } else {
    at(channel, 0) = 1.0f;
    at(channel, 1) = 1.0f;
  }
  return true;
}

bool AudioMixer::openStream(int sampleRate, bool decode, const std::atomic<float>* volumeTarget) {
  closeStream();
  m_sampleRate = sampleRate;
  if (!buildMatrix(m_route, m_matrix)) return false;
  const snd_core_api& core = snd::core();
  const snd_mix_api& mix = snd::mix();
  m_stream = mix.mixerStreamCreate(static_cast<uint32_t>(sampleRate),
                                   static_cast<uint32_t>(m_route.deviceChannels),
                                   kOutputMixerFlags | (decode ? SND_STREAM_DECODE : 0u));
  if (!m_stream) {
    reportError(__LINE__);
    return false;
  }
  if (m_route.type != 1 && volumeTarget) {
    m_volumeTarget = volumeTarget;
    m_gain = volumeTarget->load(std::memory_order_relaxed);
    m_rampTarget = m_gain;
    m_rampLeft = 0;
    m_volumeDsp = core.channelSetDSP(m_stream, &AudioMixer::volumeDsp, this, kVolumePriority);
    if (!m_volumeDsp) reportError(__LINE__);
  }
  if (!decode && !core.channelPlay(m_stream, 0)) reportError(__LINE__);
  return true;
}

void AudioMixer::closeStream() {
  if (!m_stream) return;
  const snd_core_api& core = snd::core();
  if (m_volumeDsp) core.channelRemoveDSP(m_stream, m_volumeDsp);
  m_volumeDsp = 0;
  core.streamFree(m_stream);
  m_stream = 0;
}

void AudioMixer::volumeDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto* self = static_cast<AudioMixer*>(user);
  const float target = self->m_volumeTarget->load(std::memory_order_relaxed);
  if (target != self->m_rampTarget) {
    self->m_rampTarget = target;
    if (std::fabs(target - self->m_gain) > kRampThreshold) {
      self->m_rampStep = (target - self->m_gain) / static_cast<float>(kRampSteps);
      self->m_rampLeft = kRampSteps;
    } else {
      self->m_gain = target;
      self->m_rampLeft = 0;
    }
  }
  const uint32_t count = length / sizeof(float);
  for (uint32_t i = 0; i < count; ++i) {
    if (self->m_rampLeft > 0) {
      self->m_gain += self->m_rampStep;
      if (--self->m_rampLeft == 0) self->m_gain = self->m_rampTarget;
    }
    buffer[i] *= self->m_gain * kMasterBoost;
  }
}

}  // namespace dj::audio
