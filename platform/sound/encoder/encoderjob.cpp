/*
 * Carries a channel's audio to an encoder sink across two threads. feed() converts floats and
 * pushes them into the ring; the writer thread runs run(), which pops blocks into the sink through
 * drain() until finish() sets m_stop and joins it. Only the writer calls the sink's write() and
 * finish(), and its results reach other threads through atomics.
 */
#include "platform/sound/encoder/encoderjob.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace dj::snd::encodermodule {

EncoderJob::EncoderJob(std::unique_ptr<EncoderSink> sink, const PcmFormat& format,
                       size_t queueBytes)
    : m_sink(std::move(sink)), m_format(format), m_queue(queueBytes) {
  // Started in the body, once every member run() uses is constructed.
  m_thread = std::thread([this] { run(); });
}

EncoderJob::~EncoderJob() { finish(); }

void EncoderJob::feed(const float* samples, size_t count) {
  // Converted in small stack chunks: no allocation on the reading thread.
  // Whole frames only, so a refused chunk never splits a frame.
  const size_t chunkSamples = 1024 / m_format.channels * m_format.channels;
  // Holds 1024 samples of 4 bytes; with 6 channels a chunk is 1020 samples, 4080 bytes.
  uint8_t chunk[4096];
  while (count > 0) {
    const size_t n = std::min(count, chunkSamples);
    size_t bytes = n * m_format.sampleBytes;
    if (m_format.sampleBytes == 4) {
      std::copy_n(reinterpret_cast<const uint8_t*>(samples), bytes, chunk);
    } else if (m_format.sampleBytes == 2) {
      auto* out = reinterpret_cast<int16_t*>(chunk);
      // Full scale 1.0 gives 32768, which the clamp holds at 32767 so the cast cannot wrap.
      for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::lrint(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f)));
    } else {
      // Unsigned 8-bit: silence becomes 128, and 1.0 is clamped from 256 to 255.
      for (size_t i = 0; i < n; ++i)
        chunk[i] = uint8_t(std::lrint(std::clamp(samples[i] * 128.0f + 128.0f, 0.0f, 255.0f)));
    }
    if (!m_queue.push(chunk, bytes)) m_bytesFailed.fetch_add(bytes);
    samples += n;
    count -= n;
  }
}

void EncoderJob::drain() {
  std::vector<uint8_t> block(64 * 1024);
  const size_t whole = block.size() / m_format.frameBytes() * m_format.frameBytes();
  for (;;) {
    const size_t n = m_queue.pop(block.data(), whole);
    if (n == 0) return;
    // After a failed write the loop still pops, discarding the data, so the queue keeps emptying.
    if (m_sinkOk && !m_sink->write(block.data(), n)) {
      m_sinkOk = false;
      m_error.store(m_sink->error());
      m_failed.store(true);
    }
    m_bytesOut.store(m_sink->bytesOut());
  }
}

namespace {

std::atomic<void (*)(void)> g_threadStart{nullptr};

}  // namespace

void EncoderJob::setThreadStart(void (*start)(void)) { g_threadStart.store(start); }

void EncoderJob::run() {
  if (void (*start)(void) = g_threadStart.load()) start();
  // The queue's pages in memory before the hook writes far into them.
  m_queueInMemory.store(m_queue.populate());
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // With SIGPIPE blocked, a write to a closed pipe returns EPIPE instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  // Polls the queue every few milliseconds: the feeding thread never has
  // to signal anything.
  while (!m_stop.load()) {
    drain();
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop.load(); });
  }
  // Takes what was queued between the last pass and the stop.
  drain();
  m_sinkFinishing.store(true);
  if (!m_sink->finish()) {
    if (m_error.load() == 0) m_error.store(m_sink->error());
    m_failed.store(true);
  }
  m_bytesOut.store(m_sink->bytesOut());
}

bool EncoderJob::finish() {
  if (m_thread.joinable()) {
    {
      // Held so the stop cannot fall between the writer's check and its wait, which would lose the
      // wake-up.
      std::lock_guard lock(m_wakeMutex);
      m_stop.store(true);
    }
    m_wake.notify_all();
    m_thread.join();
    m_finished.store(true);
  }
  {
    std::lock_guard lock(m_finishMutex);
    m_finishReturned = true;
  }
  m_finishedChanged.notify_all();
  // Dropped bytes count as failure even if the sink succeeded.
  return !m_failed.load() && m_bytesFailed.load() == 0;
}

bool EncoderJob::waitFinished(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(m_finishMutex);
  return m_finishedChanged.wait_until(lock, until, [this] { return m_finishReturned; });
}

}  // namespace dj::snd::encodermodule
