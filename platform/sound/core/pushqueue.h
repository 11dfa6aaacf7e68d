#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace dj::snd::coremodule {

// The frames of a push stream between one producer thread and the audio
// thread that reads them: a chain of single-producer/single-consumer rings.
// The producer writes into the newest ring and, when its data does not fit,
// links a larger one behind it; the reader moves on once a ring is drained
// and marks it done, and the producer frees done rings. The reader never
// allocates, frees or waits.
class PushQueue {
 public:
  // Data moves in whole units (a frame: `unit` floats).
  PushQueue(size_t initialFloats, size_t unit);
  ~PushQueue();
  PushQueue(const PushQueue&) = delete;
  PushQueue& operator=(const PushQueue&) = delete;

  // Producer.
  void write(const float* data, size_t count);
  // Any thread: drops everything written so far (the reader skips it).
  void discard();
  // Reader (audio thread): up to `count` floats; returns how many.
  size_t read(float* out, size_t count);

  uint64_t written() const { return m_written.load(std::memory_order_acquire); }
  uint64_t consumed() const { return m_consumed.load(std::memory_order_acquire); }
  uint64_t queued() const;

 private:
  struct Ring {
    explicit Ring(size_t cap) : data(new float[cap]), capacity(cap) {}
    std::unique_ptr<float[]> data;
    const size_t capacity;
    std::atomic<uint64_t> head{0};  // floats read (reader)
    std::atomic<uint64_t> tail{0};  // floats written (producer)
    std::atomic<Ring*> next{nullptr};
    std::atomic<bool> done{false};
  };

  size_t readRing(Ring* ring, float* out, size_t count);
  size_t take(float* out, size_t count);
  void freeDone();

  const size_t m_unit;
  Ring* m_oldest;   // producer: the oldest ring not yet freed
  Ring* m_newest;   // producer
  Ring* m_reading;  // reader
  std::atomic<uint64_t> m_written{0};
  std::atomic<uint64_t> m_consumed{0};
  std::atomic<uint64_t> m_discardTo{0};
};

}  // namespace dj::snd::coremodule
