#include "audio/engine/audiomixer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/engine/jackrank.h"
#include "audio/records/basserror.h"
#include "audio/records/enginerecords.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr uint32_t kOutputMixerFlags = SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;
constexpr float kRampThreshold = 0.001f;
// The most frames a JACK server asks for at once, unless it reports a
// larger buffer; larger requests are read in pieces.
constexpr uint32_t kLowLatencyPullFrames = 4096;

const QString kFile = QStringLiteral("audiomixer.cpp");
const QString kInit = QStringLiteral("dj::audio::AudioMixer::init");

// The mixers that carry a volume stage: outputs that share a mixer share its
// stage, so the master volume and the boost apply once.
std::mutex g_stagedLock;
std::set<uint32_t> g_staged;

bool claimStage(uint32_t stream) {
  std::lock_guard lock(g_stagedLock);
  return g_staged.insert(stream).second;
}

void releaseStage(uint32_t stream) {
  std::lock_guard lock(g_stagedLock);
  g_staged.erase(stream);
}

void reportError(int line) { logBassError(kFile, kInit, line); }
void reportLowLatencyError(int line) { logASIOError(kFile, kInit, line); }

OutputRoute routeOf(const AudioElement& entry) {
  OutputRoute route;
  route.type = entry.type;
  route.mono = entry.mono;
  route.monoType = entry.mono_type;
  route.channel = entry.channel;
  if (entry.device) {
    route.deviceChannels = entry.device->outputChannels;
    route.latency = entry.device->latency;
  }
  return route;
}

}  // namespace

AudioMixer::AudioMixer(const AudioElement& entry, QObject* parent)
    : QObject(parent), m_entry(entry), m_route(routeOf(entry)) {}

AudioMixer::AudioMixer(const Route& route, QObject* parent) : QObject(parent), m_route(route) {}

void AudioMixer::LimiterDisposer::operator()(CAudioEffectZPEffect* limiter) const {
  CAudioEffectZPEffect::dispose(limiter);
}

AudioMixer::~AudioMixer() {
  // The server must not pull this mixer once it is gone.
  stopLowLatency();
  closeStream();
  if (m_deviceOpen && m_entry.device) m_entry.device->close();
  m_deviceOpen = false;
  m_entry.device.reset();
}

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

bool AudioMixer::init(int sampleRate, uint32_t sharedStream,
                      const std::atomic<float>* volumeTarget) {
  m_sampleRate = sampleRate;
  AudioDevice* device = m_entry.device.data();
  if (!device) return false;
  if (!sharedStream) {
    m_deviceOpen = device->open(sampleRate, device->name, device->id, device->type, false, false);
    if (!m_deviceOpen) {
      const QString message = tr("Cannot init device: %1").arg(device->name);
      emit mixer_property_changed(DJERROR_AUDIO_DEVICE, 0,
                                  QVariant::fromValue(UIDJError{0, message, 10, 0}));
      return false;
    }
  } else {
    m_deviceOpen = device->open(sampleRate, device->name, device->id, device->type, false, true);
  }
  device->selectDevice();

  m_route = routeOf(m_entry);
  // A channel beyond the device plays on its first channels; the matrix and
  // the server's channels agree on it.
  if (m_route.channel < 0 || m_route.channel >= m_route.deviceChannels) m_route.channel = 0;
  if (!buildMatrix(m_route, m_matrix)) return false;

  const bool lowLatency = device->type == 1;
  if (!sharedStream) {
    if (!createStream(sampleRate, lowLatency)) return false;
  } else {
    m_stream = sharedStream;
    m_ownsStream = false;
  }
  attachVolumeStage(volumeTarget);
  if (m_route.type != 1 && m_ownsStream) attachLimiter();
  if (lowLatency && m_ownsStream && !startLowLatency()) return false;
  if (m_ownsStream && !lowLatency && !snd::core().channelPlay(m_stream, 0)) reportError(__LINE__);
  return true;
}

bool AudioMixer::openStream(int sampleRate, bool decode, const std::atomic<float>* volumeTarget) {
  closeStream();
  m_sampleRate = sampleRate;
  if (!buildMatrix(m_route, m_matrix)) return false;
  if (!createStream(sampleRate, decode)) return false;
  attachVolumeStage(volumeTarget);
  if (!decode && !snd::core().channelPlay(m_stream, 0)) reportError(__LINE__);
  return true;
}

bool AudioMixer::createStream(int sampleRate, bool decode) {
  m_stream = snd::mix().mixerStreamCreate(static_cast<uint32_t>(sampleRate),
                                          static_cast<uint32_t>(m_route.deviceChannels),
                                          kOutputMixerFlags | (decode ? SND_STREAM_DECODE : 0u));
  if (!m_stream) {
    reportError(__LINE__);
    return false;
  }
  m_ownsStream = true;
  return true;
}

void AudioMixer::removeVolumeStage() {
  if (!m_volumeDsp) return;
  snd::core().channelRemoveDSP(m_stream, m_volumeDsp);
  releaseStage(m_stream);
  m_volumeDsp = 0;
  // A render stalled inside the stage past that wait may still write it.
  if (RenderGuard::removalUnsettled()) m_volume.replace(new VolumeStage);
}

void AudioMixer::attachVolumeStage(const std::atomic<float>* volumeTarget) {
  const snd_core_api& core = snd::core();
  removeVolumeStage();
  if (m_route.type == 1 || !volumeTarget || !claimStage(m_stream)) return;
  VolumeStage& stage = *m_volume;
  stage.target = volumeTarget;
  const float target = volumeTarget->load(std::memory_order_relaxed);
  stage.gain = target > 0.0f ? std::min(target, 1.0f) : 0.0f;
  stage.rampTarget = stage.gain;
  stage.rampLeft = 0;
  m_volumeDsp =
      core.channelSetDSP(m_stream, &AudioMixer::volumeDsp, m_volume.get(), kVolumePriority);
  if (!m_volumeDsp) {
    releaseStage(m_stream);
    reportError(__LINE__);
  }
}

void AudioMixer::attachLimiter() {
  if (m_limiter) {
    m_limiter->updateSampleRate(m_sampleRate);
    m_limiter->attach(m_stream);
    return;
  }
  QFile file(QStringLiteral(":/config/") + QStringLiteral("master-limiter.xml"));
  if (!file.open(QIODevice::ReadOnly)) return;
  QDomDocument document;
  if (!document.setContent(&file)) return;
  for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
       node = node.nextSibling()) {
    const QDomElement element = node.toElement();
    if (element.isNull() || element.attribute(QStringLiteral("name")) != "PostFiltering") continue;
    m_limiter.reset(new CAudioEffectZPEffect(kLimiterPriority));
    m_limiter->loadFromXml(element, 0);
    // The description's priority would run it before the volume stage,
    // whose +3 dB could then push samples past the ceiling.
    m_limiter->setPriority(kLimiterPriority);
    m_limiter->setFollowsLimiterOption(true);
    m_limiter->updateSampleRate(m_sampleRate);
    m_limiter->attach(m_stream);
    return;
  }
}

bool AudioMixer::startLowLatency() {
  const snd_lowlatency_api* ll = snd::api().lowlatency;
  if (!ll) return false;
  const auto channel = static_cast<uint32_t>(m_route.channel);
  const auto outs = static_cast<uint32_t>(m_route.deviceChannels);

  uint32_t frames = kLowLatencyPullFrames;
  snd_lowlatency_info info{};
  if (ll->getInfo(&info)) frames = std::max(frames, info.bufmax);
  JackPull& pull = *m_pull;
  pull.route = m_route;
  pull.stream = m_stream;
  pull.scratch.assign(static_cast<std::size_t>(frames) * outs, 0.0f);

  if (ll->isStarted() && !ll->stop()) reportLowLatencyError(__LINE__);
  if (!ll->channelEnable(0, channel, &AudioMixer::lowLatencyProc, m_pull.handToDevice()))
    reportLowLatencyError(__LINE__);
  m_lowLatencyHooked = true;
  if (!m_route.mono && !ll->channelJoin(0, channel + 1, static_cast<int32_t>(channel)))
    reportLowLatencyError(__LINE__);
  if (!ll->channelSetFormat(0, channel, SND_LL_FORMAT_FLOAT)) reportLowLatencyError(__LINE__);
  if (!ll->channelSetRate(0, channel, m_sampleRate)) reportLowLatencyError(__LINE__);
  if (!ll->setRate(m_sampleRate)) reportLowLatencyError(__LINE__);
  if (!ll->start(0, 0)) {
    reportLowLatencyError(__LINE__);
    followJackServer(*ll);
    return false;
  }
  followJackServer(*ll);
  return true;
}

void AudioMixer::stopLowLatency() {
  if (!m_lowLatencyHooked) return;
  m_lowLatencyHooked = false;
  const snd_lowlatency_api* ll = snd::api().lowlatency;
  if (!ll) return;
  if (m_entry.device) m_entry.device->selectDevice();
  // The channels change only while the server is stopped; the outputs
  // that still use it go on playing. Stopped even when the server went
  // away (it then answers that it is not started): stopping is what waits
  // for a cycle still inside this mixer, which is about to be freed. A
  // cycle that outlasts the wait keeps the pull's block (closeStream).
  const bool running = ll->isStarted();
  ll->stop();
  m_pull.noteStopped(ll->cycleInside() != 0);
  const auto channel = static_cast<int32_t>(m_route.channel);
  ll->channelReset(0, channel, SND_LL_RESET_ENABLE | SND_LL_RESET_JOIN);
  if (!m_route.mono) ll->channelReset(0, channel + 1, SND_LL_RESET_JOIN);
  if (running) ll->start(0, 0);
}

void AudioMixer::closeStream() {
  if (!m_stream) return;
  // The server must not go on pulling a handle that is about to go.
  stopLowLatency();
  const snd_core_api& core = snd::core();
  removeVolumeStage();
  // A mixer shared with another output is freed by the output that made it.
  if (m_ownsStream) core.streamFree(m_stream);
  m_stream = 0;
  m_ownsStream = false;
  // Only now, after the sound layer's own wait for renders too.
  m_pull.renew();
}

void AudioMixer::volumeDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto& stage = *static_cast<VolumeStage*>(user);
  // The master volume may come from outside its scale: never above full
  // level, never a number that is not one.
  float target = stage.target->load(std::memory_order_relaxed);
  target = target > 0.0f ? std::min(target, 1.0f) : 0.0f;
  if (target != stage.rampTarget) {
    stage.rampTarget = target;
    if (std::fabs(target - stage.gain) > kRampThreshold) {
      stage.rampStep = (target - stage.gain) / static_cast<float>(kRampSteps);
      stage.rampLeft = kRampSteps;
    } else {
      stage.gain = target;
      stage.rampLeft = 0;
    }
  }
  const uint32_t count = length / sizeof(float);
  for (uint32_t i = 0; i < count; ++i) {
    if (stage.rampLeft > 0) {
      stage.gain += stage.rampStep;
      if (--stage.rampLeft == 0) stage.gain = stage.rampTarget;
    }
    buffer[i] *= stage.gain * kMasterBoost;
  }
}

// JACK's process thread: the server asks for the output's channels
// interleaved; the mixer renders every device channel.
uint32_t AudioMixer::lowLatencyProc(int input, uint32_t channel, void* buffer, uint32_t length,
                                    void* user) {
  auto* pull = static_cast<JackPull*>(user);
  const Route& route = pull->route;
  if (input || channel != static_cast<uint32_t>(route.channel)) return 0;
  const uint32_t width = route.mono ? 1 : 2;
  const auto outs = static_cast<uint32_t>(route.deviceChannels);
  if (outs < width) return 0;
  const uint32_t frames = length / (width * sizeof(float));
  const auto room = static_cast<uint32_t>(pull->scratch.size() / outs);
  auto* out = static_cast<float*>(buffer);
  float* scratch = pull->scratch.data();
  uint32_t done = 0;
  while (done < frames && room > 0) {
    const uint32_t want = std::min(frames - done, room);
    const int32_t got = snd::core().channelGetData(pull->stream, scratch,
                                                   (want * outs * sizeof(float)) | SND_DATA_FLOAT);
    if (got <= 0) break;
    const uint32_t read = static_cast<uint32_t>(got) / (outs * sizeof(float));
    for (uint32_t f = 0; f < read; ++f) {
      const float* frame = scratch + static_cast<std::size_t>(f) * outs;
      float* to = out + static_cast<std::size_t>(done + f) * width;
      to[0] = frame[route.channel];
      if (width == 2) to[1] = frame[route.channel + 1];
    }
    done += read;
    if (read < want) break;
  }
  return done * width * sizeof(float);
}

}  // namespace dj::audio
