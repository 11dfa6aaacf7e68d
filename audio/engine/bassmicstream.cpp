/*
 * Turns blocks from a capture thread into audio the engine's outputs can pull: open builds the
 * chain from push stream to mixer to splitters or a deck's mixer, start hooks the capture, and
 * stop takes it apart. The two capture paths differ in layout: a recording hands over every device
 * channel, so its callback picks and amplifies the wanted ones, while a JACK block is queued as it
 * comes. Both end in push, which bounds the queue. The capture threads take no lock, so what they
 * read is set in open before start and replaced only after stopCapture.
 */
#include "audio/engine/bassmicstream.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/engine/devicelayer.h"
#include "audio/engine/jackrank.h"
#include "audio/records/basserror.h"
#include "audio/records/enginerecords.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

const QString kFile = QStringLiteral("bassmicstream.cpp");
constexpr uint32_t kStreamFlags = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;
constexpr uint32_t kMixerFlags =
    SND_STREAM_DECODE | SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;
constexpr int kJackInput = 1;

// Where a mono input sits in the stereo mixer: left, right or both at half.
void monoMatrix(int monoType, float matrix[2]) {
  switch (monoType) {
    case 0:
      matrix[0] = 1.0f;
      matrix[1] = 0.0f;
      break;
    case 1:
      matrix[0] = 0.0f;
      matrix[1] = 1.0f;
      break;
    // Any value other than 0 and 1 lands here. Half on each side keeps the sum of the two sides
    // equal to the input.
    default:
      matrix[0] = 0.5f;
      matrix[1] = 0.5f;
      break;
  }
}

}  // namespace

// Worked out: 10^0.3618 is about 2.30, the factor each recorded sample is multiplied by in
// RecordingCallback.
const float BassMicStream::kRecordingGain = float(std::pow(10.0, 0.3618050217628479));

BassMicStream::BassMicStream(int elementType, bool mono, int monoType,
                             QSharedPointer<AudioDevice> device, int channel, QObject* parent)
    : SplitterManager(parent),
      m_elementType(elementType),
      m_mono(mono),
      m_monoType(monoType),
      m_device(std::move(device)),
      m_channel(channel) {}

// The capture ends before its device closes. An open that failed halfway leaves its handles set,
// and this stop frees them.
BassMicStream::~BassMicStream() {
  stop();
  if (m_deviceOpen) m_device->close();
}

bool BassMicStream::isJack() const { return m_device && m_device->type == 1; }

// The last channel used must exist on the device. With 2 inputs, a pair at channel 1 needs index 2
// and is refused, while a mono input at channel 1 fits. It reads m_device unchecked, so ask only
// once the device is open.
bool BassMicStream::channelsFit() const {
  const int last = m_mono ? m_channel : m_channel + 1;
  return m_channel >= 0 && last < m_device->inputChannels;
}

// May be called again on an open input: the old capture and streams go first, then the old device,
// and everything is rebuilt for the new rate. Returning false after the push stream exists leaves
// the handles in place for the next stop or the destructor.
bool BassMicStream::open(int sampleRate) {
  static const QString where = QStringLiteral("dj::audio::BassMicStream::open");
  m_sampleRate = sampleRate;
  stop();
  if (m_deviceOpen) {
    m_device->close();
    m_deviceOpen = false;
  }

  if (m_device)
    m_deviceOpen =
        m_device->open(sampleRate, m_device->name, m_device->id, m_device->type, true, false);
  // A channel past the device's last input would be read past the frame.
  if (!m_deviceOpen || !channelsFit()) {
    if (m_deviceOpen) m_device->close();
    m_deviceOpen = false;
    const QString message = tr("Cannot init device: %1").arg(m_device ? m_device->name : QString());
    emit mic_error(DJERROR_AUDIO_DEVICE, 0, QVariant::fromValue(UIDJError{0, message, 10, 0}));
    return false;
  }

  const snd_core_api& core = snd::core();
  const uint32_t width = m_mono ? 1 : 2;
  if (isJack()) {
    // A JACK server captures at its own rate; the input's mixer resamples.
    m_device->selectDevice();
    const double serverRate = DeviceLayer::current().rate();
    m_captureRate = serverRate > 0.0 ? int(std::lround(serverRate)) : sampleRate;
    m_deviceChannels = width;  // the server hands over the channel or pair
    m_work.reset();
    m_workFrames = 0;
  } else {
    m_captureRate = sampleRate;
    m_deviceChannels = uint32_t(m_device->inputChannels);
    // One recording period: the largest block a recording hands over.
    m_workFrames = std::max(1u, uint32_t(int64_t(m_captureRate) * kRecordPeriodMs / 1000));
    m_work.reset(new float[size_t(m_workFrames) * width]());
  }
  m_frameBytes = width * uint32_t(sizeof(float));
  // Rounded down to whole frames before the multiplication, so the limit is a multiple of the
  // frame size: a pair at 48000 Hz gives 9600 frames * 8 bytes = 76800.
  m_maxQueuedBytes = uint32_t(double(m_captureRate) * kMaxQueuedSeconds) * m_frameBytes;

  core.setDevice(SND_DEVICE_NULL);
  m_pushStream =
      core.streamCreate(uint32_t(m_captureRate), width, kStreamFlags, SND_STREAMPROC_PUSH, nullptr);
  if (!m_pushStream) return false;
  // Filled while no capture runs: the stop at the top ended the old one, and start comes later.
  // The capture threads can therefore read these fields without a lock.
  Intake& intake = *m_intake;
  intake.channel = m_channel;
  intake.pushStream = m_pushStream;
  intake.frameBytes = m_frameBytes;
  intake.maxQueuedBytes = m_maxQueuedBytes;
  const snd_mix_api& mix = snd::mix();
  m_mixer = mix.mixerStreamCreate(uint32_t(sampleRate), 2, kMixerFlags);
  if (!m_mixer) return false;

  if (m_mono) {
    float matrix[2];
    monoMatrix(m_monoType, matrix);
    if (!mix.mixerStreamAddChannel(m_mixer, m_pushStream,
                                   SND_MIXER_CHAN_MATRIX | SND_SAMPLE_SOFTWARE) ||
        !mix.mixerChannelSetMatrix(m_pushStream, matrix)) {
      logBassError(kFile, where, __LINE__);
      return false;
    }
  } else if (!mix.mixerStreamAddChannel(m_mixer, m_pushStream, SND_SAMPLE_SOFTWARE)) {
    logBassError(kFile, where, __LINE__);
    return false;
  }

  // The outputs win over a target mixer when both are set. With neither, open still succeeds, but
  // the mixer is connected to nothing.
  if (m_outputs) {
    CreateSplitters(m_mixer, *m_outputs, 0);
    PlaySplitters();
    return true;
  }
  if (m_targetMixer && !mix.mixerStreamAddChannel(m_targetMixer, m_mixer, SND_SAMPLE_SOFTWARE)) {
    logBassError(kFile, where, __LINE__);
    return false;
  }
  return true;
}

void BassMicStream::start() {
  if (!m_pushStream) return;
  if (isJack())
    start_asio();
  else
    startRecording();
}

// Order matters here: the channels are set up while the server is stopped, silence is queued, and
// only then does the server start. A setup step that fails is logged and the rest goes on; the
// return value tells only whether the server started.
bool BassMicStream::start_asio() {
  static const QString where = QStringLiteral("dj::audio::BassMicStream::start_asio");
  const snd_lowlatency_api* ll = snd::api().lowlatency;
  if (!ll) return false;
  m_device->selectDevice();
  // Channels change only while the server is stopped; the outputs' channels
  // stay enabled and play again with the start.
  if (ll->isStarted() && !ll->stop()) logASIOError(kFile, where, __LINE__);
  const auto channel = uint32_t(m_channel);
  // Only the first channel gets the procedure; a pair's second channel is joined to it below, so
  // one call brings both interleaved. The hooked flag is set at once, so that stopCapture undoes
  // the channels even when a later step fails.
  if (ll->channelEnable(kJackInput, channel, &BassMicStream::InputAsioProc,
                        m_intake.handToDevice()))
    m_jackHooked = true;
  else
    logASIOError(kFile, where, __LINE__);
  if (!m_mono && !ll->channelJoin(kJackInput, channel + 1, int32_t(channel)))
    logASIOError(kFile, where, __LINE__);
  if (!ll->channelSetFormat(kJackInput, channel, SND_LL_FORMAT_FLOAT))
    logASIOError(kFile, where, __LINE__);
  if (!ll->channelSetRate(kJackInput, channel, m_captureRate)) logASIOError(kFile, where, __LINE__);
  if (!ll->setRate(m_captureRate)) logASIOError(kFile, where, __LINE__);

  // Silence for the server's latency, so the first cycles never starve the
  // input's mixer.
  const uint32_t in = ll->getLatency(1);
  const uint32_t out = ll->getLatency(0);
  uint32_t frames = 0;
  // A latency of -1 is unknown and counts as 0. With 256 in and 512 out, 512 frames are queued, or
  // 4096 bytes for a pair; the cap keeps the silence within the queue limit that push applies.
  if (in != uint32_t(-1)) frames = in;
  if (out != uint32_t(-1)) frames = std::max(frames, out);
  frames = std::min(frames, m_maxQueuedBytes / m_frameBytes);
  if (frames > 0) {
    const std::vector<float> silence(size_t(frames) * (m_mono ? 1 : 2), 0.0f);
    if (snd::core().streamPutData(m_pushStream, silence.data(), frames * m_frameBytes) ==
        UINT32_MAX)
      logBassError(kFile, where, __LINE__);
  }

  if (!ll->start(0, 0)) {
    logASIOError(kFile, where, __LINE__);
    followJackServer(*ll);
    return false;
  }
  followJackServer(*ll);
  return true;
}

// A recording that already exists is resumed through micOn instead of being opened twice. A new
// one starts paused, so capture begins with the next micOn.
bool BassMicStream::startRecording() {
  if (m_recordHandle) return micOn();
  const snd_core_api& core = snd::core();
  m_device->selectDevice();
  // The period travels in the upper 16 bits of the flags: 10 ms becomes 10 << 16 = 0xA0000.
  const uint32_t flags = SND_SAMPLE_FLOAT | SND_RECORD_PAUSE | (uint32_t(kRecordPeriodMs) << 16);
  // The callback gets this object itself, not the separate intake JACK gets. That holds because
  // stopCapture waits for a period under way before anything the callback reads is freed.
  m_recordHandle = core.recordStart(uint32_t(m_captureRate), m_deviceChannels, flags,
                                    &BassMicStream::RecordingCallback, this);
  if (!m_recordHandle)
    logBassError(kFile, QStringLiteral("dj::audio::BassMicStream::startRecording"), __LINE__);
  emit mic_property_changed(AUDIO_MIC_ON, 0, isMicOn());
  return m_recordHandle != 0;
}

bool BassMicStream::micOn() {
  if (isJack()) {
    const snd_lowlatency_api* ll = snd::api().lowlatency;
    bool ok = ll && m_jackHooked;
    if (ok) {
      m_device->selectDevice();
      ok = ll->channelSetVolume(kJackInput, m_channel, 1.0f) != 0;
      // The call stands left of the && so that the second channel is set even when the first one
      // failed.
      if (!m_mono) ok = ll->channelSetVolume(kJackInput, m_channel + 1, 1.0f) != 0 && ok;
    }
    emit mic_property_changed(AUDIO_MIC_ON, 0, true);
    return ok;
  }
  if (isMicOn()) return true;
  const bool ok = m_recordHandle && snd::core().channelPlay(m_recordHandle, 1);
  emit mic_property_changed(AUDIO_MIC_ON, 0, isMicOn());
  return ok;
}

// Capture is only suspended: the recording handle stays, or the JACK channels stay enabled, so
// micOn can resume without a new start. Ending it is stopCapture's work.
bool BassMicStream::micOff() {
  if (isJack()) {
    const snd_lowlatency_api* ll = snd::api().lowlatency;
    bool ok = ll && m_jackHooked;
    if (ok) {
      m_device->selectDevice();
      ok = ll->channelSetVolume(kJackInput, m_channel, 0.0f) != 0;
      if (!m_mono) ok = ll->channelSetVolume(kJackInput, m_channel + 1, 0.0f) != 0 && ok;
    }
    emit mic_property_changed(AUDIO_MIC_ON, 0, false);
    return ok;
  }
  if (!isMicOn()) return true;
  const bool ok = snd::core().channelPause(m_recordHandle) != 0;
  emit mic_property_changed(AUDIO_MIC_ON, 0, isMicOn());
  return ok;
}

bool BassMicStream::isMicOn() {
  if (isJack() || !m_recordHandle) return false;
  return snd::core().channelIsActive(m_recordHandle) == SND_ACTIVE_PLAYING;
}

void BassMicStream::stopCapture() {
  if (m_jackHooked) {
    // Cleared first, so a second stop does not touch the server or its channels again.
    m_jackHooked = false;
    const snd_lowlatency_api* ll = snd::api().lowlatency;
    if (ll) {
      m_device->selectDevice();
      // Stopping waits for a process cycle under way, also when the server
      // went away (it then answers that it is not started); the outputs on
      // the same server play again once our channels are gone. A cycle
      // that outlasts the wait keeps the intake (stop).
      const bool running = ll->isStarted();
      ll->stop();
      m_intake.noteStopped(ll->cycleInside() != 0);
      const auto channel = int32_t(m_channel);
      const uint32_t all = SND_LL_RESET_ENABLE | SND_LL_RESET_JOIN | SND_LL_RESET_VOLUME;
      ll->channelReset(kJackInput, channel, all);
      // No enable flag for the second channel: it was only joined to the first and never enabled
      // itself.
      if (!m_mono)
        ll->channelReset(kJackInput, channel + 1, SND_LL_RESET_JOIN | SND_LL_RESET_VOLUME);
      if (running) ll->start(0, 0);
    }
  }
  if (m_recordHandle) {
    // Returns once a period being handed over has been delivered.
    snd::core().channelStop(m_recordHandle);
    m_recordHandle = 0;
  }
}

// Safe to repeat, as the handles are zeroed after use. The order runs from the source down: no
// capture may push into a freed stream, and the splitters go before the mixer they read from.
void BassMicStream::stop() {
  if (!snd::api().core) return;
  stopCapture();
  removeSplitters();
  const snd_core_api& core = snd::core();
  if (m_pushStream) core.streamFree(m_pushStream);
  if (m_mixer) core.streamFree(m_mixer);
  m_pushStream = 0;
  m_mixer = 0;
  // Only now, after the sound layer's own wait for renders too; a fresh
  // intake counts its failed pushes from 0.
  m_intake.renew();
  // If 3 failures were reported and the new intake counts from 0, this falls back to 0. Left at 3,
  // three new failures would equal the old count and go unreported.
  m_reportedFailures = std::min(m_reportedFailures, failedPushes());
}

bool BassMicStream::setDeviceVolume(float volume) {
  return m_deviceOpen && m_device->setDeviceVolume(volume);
}

float BassMicStream::getDeviceVolume() {
  return m_deviceOpen ? m_device->getDeviceVolume() : -1.0f;
}

// Failures are counted on the capture threads and logged here, so those threads never log. However
// many came since the last call, they make one log entry.
void BassMicStream::reportCaptureFaults() {
  const uint64_t failed = failedPushes();
  if (failed == m_reportedFailures) return;
  m_reportedFailures = failed;
  logBassError(kFile,
               isJack() ? QStringLiteral("dj::audio::BassMicStream::InputAsioProc")
                        : QStringLiteral("dj::audio::BassMicStream::RecordingCallback"),
               __LINE__);
}

// Capture threads.

bool BassMicStream::push(Intake& intake, const float* data,
                         uint32_t frames) noexcept DJ_NONBLOCKING {
  if (frames == 0) return true;
  intake.capturedFrames.fetch_add(frames, std::memory_order_relaxed);
  const snd_core_api* core = snd::api().core;
  const uint32_t bytes = frames * intake.frameBytes;
  // What waits already: an input clock faster than the output's must not
  // make the queue grow. An empty queue takes any block.
  const uint32_t queued = core->streamPutData(intake.pushStream, nullptr, 0);
  if (queued == UINT32_MAX) {
    intake.failedPushes.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // With a limit of 76800 and a block of 3840 bytes, 72960 queued still passes, as the sum just
  // reaches the limit; 72968 drops the block. The sum is 64 bits wide so it cannot wrap.
  if (queued > 0 && uint64_t(queued) + bytes > intake.maxQueuedBytes) {
    intake.droppedBlocks.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (core->streamPutData(intake.pushStream, data, bytes) == UINT32_MAX) {
    intake.failedPushes.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

int BassMicStream::RecordingCallback(uint32_t, const void* buffer, uint32_t length,
                                     void* user) noexcept DJ_NONBLOCKING {
  auto* self = static_cast<BassMicStream*>(user);
  const uint32_t chans = self ? self->m_deviceChannels : 0;
  // Returning 1 keeps the recording going; 0 ends it.
  if (!buffer || chans == 0 || !self->m_work) return 1;
  const uint32_t frames = length / (chans * uint32_t(sizeof(float)));
  const auto* in = static_cast<const float*>(buffer);
  const bool stereo = !self->m_mono;
  const auto channel = size_t(self->m_channel);
  float* out = self->m_work.get();
  for (uint32_t done = 0; done < frames;) {
    // A block larger than the work buffer goes out in pieces: 1000 frames with room for 441 are
    // pushed as 441, 441 and 118.
    const uint32_t n = std::min(self->m_workFrames, frames - done);
    const float* from = in + size_t(done) * chans;
    for (uint32_t i = 0; i < n; ++i) {
      // Steps over all device channels: for a pair at channel 2 of 4 inputs, frame i is read from
      // samples 4i + 2 and 4i + 3.
      const float* frame = from + size_t(i) * chans;
      if (stereo) {
        out[2 * i] = frame[channel] * kRecordingGain;
        out[2 * i + 1] = frame[channel + 1] * kRecordingGain;
      } else {
        out[i] = frame[channel] * kRecordingGain;
      }
    }
    // A pair that cannot be queued ends the recording; a mono input goes on.
    if (!push(*self->m_intake, out, n) && stereo) return 0;
    done += n;
  }
  return 1;
}

uint32_t BassMicStream::InputAsioProc(int input, uint32_t channel, void* buffer, uint32_t length,
                                      void* user) noexcept DJ_NONBLOCKING {
  auto* intake = static_cast<Intake*>(user);
  // Calls for an output or for another channel are ignored.
  if (!input || !intake || !buffer || channel != uint32_t(intake->channel)) return 0;
  // The length is in bytes for the channel or the joined pair: 4096 bytes of a pair are 512
  // frames.
  push(*intake, static_cast<const float*>(buffer), length / intake->frameBytes);
  return 0;
}

}  // namespace dj::audio
