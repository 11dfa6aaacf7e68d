/*
 * Captures from a PortAudio input stream and hands the samples, scaled by a shared gain, to the
 * caller's proc. open checks the request and prepares the stream, begin starts it, and captured
 * then runs on PortAudio's thread for each buffer. m_state joins the two sides: play, pause and
 * stop change it, and captured drops input unless it reads SND_ACTIVE_PLAYING, so a paused channel
 * keeps its stream running.
 */
#include "platform/sound/core/recordchannel.h"

#include <portaudio.h>

#include <algorithm>
#include <cstring>

#include "platform/sound/core/audiothreads.h"
#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {

// PortAudio's audio thread.
int captureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) DJ_NONBLOCKING {
  announceAudioThread();
  const bool more = static_cast<RecordChannel*>(user)->captured(static_cast<const float*>(input),
                                                                uint32_t(frames));
  return more ? paContinue : paComplete;
}

}  // namespace

RecordChannel::RecordChannel(uint32_t freq, uint32_t chans, uint32_t flags)
    : Channel(freq, chans, flags | SND_SAMPLE_FLOAT) {}

RecordChannel::~RecordChannel() { stop(); }

std::shared_ptr<RecordChannel> RecordChannel::open(const AlsaDevice& device, uint32_t freq,
                                                   uint32_t chans, uint32_t flags,
                                                   snd_record_proc proc, void* user,
                                                   std::shared_ptr<std::atomic<float>> gain) {
  if (!proc) {
    setLastError(SND_ERROR_ILLPARAM);
    return nullptr;
  }
  if (freq == 0 || freq > 384000) {
    setLastError(SND_ERROR_FREQ);
    return nullptr;
  }
  if (chans == 0 || chans > device.inputs) {
    setLastError(SND_ERROR_FORMAT);
    return nullptr;
  }
  // The upper 16 bits of the flags carry the period in milliseconds: 0 means 100, and other values
  // are held to 5 to 500.
  uint32_t periodMs = flags >> 16;
  if (periodMs == 0) periodMs = 100;
  periodMs = std::clamp(periodMs, 5u, 500u);

  std::shared_ptr<RecordChannel> channel(new RecordChannel(freq, chans, flags & 0xFFFFu));
  channel->m_proc = proc;
  channel->m_user = user;
  channel->m_gain = std::move(gain);
  // At 48000 Hz, 100 ms make 4800 frames. At 100 Hz, 5 ms round down to 0 and are raised to 1,
  // since a period of 0 would keep the loop in captured from advancing.
  channel->m_periodFrames = std::max(1u, uint32_t(uint64_t(freq) * periodMs / 1000));
  // Allocated here, so that captured need not allocate on the audio thread.
  channel->m_scratch.reset(new float[size_t(channel->m_periodFrames) * chans]());

  PaStreamParameters in{};
  in.device = device.paIndex;
  in.channelCount = int(chans);
  in.sampleFormat = paFloat32;
  in.suggestedLatency = device.inputLatency;
  if (Pa_IsFormatSupported(&in, nullptr, double(freq)) != paFormatIsSupported) {
    setLastError(SND_ERROR_FORMAT);
    return nullptr;
  }
  // The stream is opened but not started, so proc is not called before begin. PortAudio keeps a
  // raw pointer to the channel, which is why the destructor must close the stream.
  const PaError result =
      Pa_OpenStream(&channel->m_stream, &in, nullptr, double(freq), channel->m_periodFrames,
                    paClipOff, &captureCallback, channel.get());
  if (result != paNoError) {
    channel->m_stream = nullptr;
    logMessage(SND_LOG_WARNING, "Cannot record from %s: %s", device.name.c_str(),
               Pa_GetErrorText(result));
    setLastError(result == paDeviceUnavailable ? SND_ERROR_BUSY : SND_ERROR_DRIVER);
    return nullptr;
  }
  setLastError(SND_OK);
  return channel;
}

bool RecordChannel::begin() {
  // Set before the start, because the first callback may come before Pa_StartStream returns and
  // would drop its input if the state were not yet playing.
  m_state.store((flags() & SND_RECORD_PAUSE) ? SND_ACTIVE_PAUSED : SND_ACTIVE_PLAYING);
  if (Pa_StartStream(m_stream) != paNoError) {
    m_state.store(SND_ACTIVE_STOPPED);
    setLastError(SND_ERROR_START);
    return false;
  }
  setLastError(SND_OK);
  return true;
}

bool RecordChannel::captured(const float* input, uint32_t frames) {
  // Returning true keeps the stream alive while paused, so play can resume without reopening it.
  if (m_state.load(std::memory_order_acquire) != SND_ACTIVE_PLAYING || !input) return true;
  const uint32_t chans = channels();
  const float gain = m_gain->load(std::memory_order_relaxed);
  for (uint32_t done = 0; done < frames;) {
    // The scratch buffer holds one period, so a larger buffer goes out in pieces: 10000 frames
    // with a period of 4800 make calls of 4800, 4800 and 400.
    const uint32_t n = std::min(m_periodFrames, frames - done);
    float* out = m_scratch.get();
    const float* from = input + size_t(done) * chans;
    for (size_t i = 0, total = size_t(n) * chans; i < total; ++i) out[i] = from[i] * gain;
    m_frames.fetch_add(n, std::memory_order_relaxed);
    if (!m_proc(handle(), out, n * chans * 4u, m_user)) {
      // A false return from proc ends the recording for good: play resumes only from the paused
      // state. The stream itself stays open until stop closes it.
      m_state.store(SND_ACTIVE_STOPPED);
      return false;
    }
    done += n;
  }
  return true;
}

uint32_t RecordChannel::isActive() {
  setLastError(SND_OK);
  return m_state.load();
}

bool RecordChannel::play(bool) {
  uint32_t paused = SND_ACTIVE_PAUSED;
  // A failed exchange writes the actual state into paused, so the second test accepts a channel
  // that is already playing, while a stopped one fails.
  if (!m_stream || !(m_state.compare_exchange_strong(paused, SND_ACTIVE_PLAYING) ||
                     paused == SND_ACTIVE_PLAYING)) {
    setLastError(SND_ERROR_START);
    return false;
  }
  setLastError(SND_OK);
  return true;
}

bool RecordChannel::pause() {
  uint32_t playing = SND_ACTIVE_PLAYING;
  if (!m_state.compare_exchange_strong(playing, SND_ACTIVE_PAUSED)) {
    setLastError(SND_ERROR_NOPLAY);
    return false;
  }
  setLastError(SND_OK);
  return true;
}

bool RecordChannel::stop() {
  // The lock lets one caller close the stream; a later one finds it null and still succeeds. The
  // state changes first, so buffers arriving while Pa_StopStream waits are dropped.
  std::lock_guard lock(m_closing);
  m_state.store(SND_ACTIVE_STOPPED);
  if (m_stream) {
    Pa_StopStream(m_stream);
    Pa_CloseStream(m_stream);
    m_stream = nullptr;
  }
  setLastError(SND_OK);
  return true;
}

bool RecordChannel::seekFrames(int64_t) {
  setLastError(SND_ERROR_NOTAVAIL);
  return false;
}

int64_t RecordChannel::readFrames(float*, int64_t) {
  setLastError(SND_ERROR_NOTAVAIL);
  return -1;
}

}  // namespace dj::snd::coremodule
