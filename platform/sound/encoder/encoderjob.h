#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound/encoder/bytequeue.h"
#include "platform/sound/encoder/encodersink.h"
#include "platform/sound/encoder/wavheader.h"

namespace dj::snd::encodermodule {

// One running encoder: a hook on a channel turns the channel's floats into
// its sample format and queues them; a writer thread drains the queue into
// the sink (a WAV file or a program's input). The hook never waits on disk
// or a pipe: bytes that do not fit the queue are dropped and counted.
class EncoderJob {
 public:
  EncoderJob(std::unique_ptr<EncoderSink> sink, const PcmFormat& format, size_t queueBytes);
  ~EncoderJob();

  // The host's set-up that each writer thread runs first (may be null).
  static void setThreadStart(void (*start)(void));

  // The channel hook: runs in the thread that reads the channel.
  void feed(const float* samples, size_t count);

  // Ends the writer thread after the queue is written out and finishes the
  // sink; returns whether everything was written.
  bool finish();
  // Waits until a finish() made elsewhere has returned, or `until`; false
  // when it still runs then.
  bool waitFinished(std::chrono::steady_clock::time_point until);
  // What holds up a finish that does not return (the sink's words), for
  // the log.
  const char* stall() const { return m_sink->stall(m_sinkFinishing.load()); }

  // Bytes handed to the sink; with bytesQueued() all the channel produced.
  uint64_t bytesIn() const { return m_queue.popped(); }
  uint64_t bytesQueued() const { return m_queue.used(); }
  uint64_t bytesFailed() const { return m_bytesFailed.load(); }
  uint64_t bytesOut() const { return m_bytesOut.load(); }
  bool active() const { return !m_failed.load() && !m_finished.load(); }
  // The system's error number the sink failed with (ENOSPC, EFBIG...), 0
  // while it has not failed or when it cannot tell.
  int error() const { return m_error.load(); }
  // Whether the writer thread has brought the whole queue into memory, so
  // that feed() takes no page fault in it.
  bool queueInMemory() const { return m_queueInMemory.load(); }

  uint32_t channel = 0;
  uint32_t dsp = 0;
  std::string name;  // what the log calls the recording: its file, or the command

 private:
  void run();
  void drain();

  std::unique_ptr<EncoderSink> m_sink;
  PcmFormat m_format;
  ByteQueue m_queue;
  std::atomic<uint64_t> m_bytesFailed{0};
  std::atomic<uint64_t> m_bytesOut{0};
  std::atomic<bool> m_failed{false};
  std::atomic<int> m_error{0};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_queueInMemory{false};
  std::atomic<bool> m_sinkFinishing{false};  // the queue is written out; the sink finishes
  bool m_sinkOk = true;
  std::mutex m_wakeMutex;  // only the stopping thread and the writer use it
  std::condition_variable m_wake;
  std::thread m_thread;
  std::mutex m_finishMutex;  // finish()'s end, for waitFinished
  std::condition_variable m_finishedChanged;
  bool m_finishReturned = false;
};

}  // namespace dj::snd::encodermodule
