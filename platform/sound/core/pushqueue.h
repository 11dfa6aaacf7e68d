#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace dj::snd::coremodule {

// The frames of a push stream between one producer thread and the audio
// thread that reads them: a single-producer/single-consumer ring whose
// capacity is fixed when it is made. A block that does not fit whole is
// dropped whole and counted, so neither side ever allocates, frees or
// waits (the producer may itself be a capture callback).
class PushQueue {
 public:
  // Data moves in whole units (a frame: `unit` floats); the capacity is
  // rounded up to whole units.
  PushQueue(size_t capacityFloats, size_t unit);
  PushQueue(const PushQueue&) = delete;
  PushQueue& operator=(const PushQueue&) = delete;

  // Producer: queues all `count` floats, or, when they do not fit, none of
  // them (false; the block is counted in dropped()).
  bool write(const float* data, size_t count);
  // Any thread: drops everything written so far (the reader skips it).
  void discard();
  // Reader (audio thread): up to `count` floats; returns how many.
  size_t read(float* out, size_t count);

  size_t capacity() const { return m_capacity; }
  uint64_t written() const { return m_tail.load(std::memory_order_acquire); }
  uint64_t consumed() const { return m_head.load(std::memory_order_acquire); }
  uint64_t queued() const;
  uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

 private:
  size_t take(float* out, size_t count);

  const size_t m_unit;
  const size_t m_capacity;
  const std::unique_ptr<float[]> m_data;
  std::atomic<uint64_t> m_head{0};  // floats read (reader)
  std::atomic<uint64_t> m_tail{0};  // floats written (producer)
  std::atomic<uint64_t> m_discardTo{0};
  std::atomic<uint64_t> m_dropped{0};
};

}  // namespace dj::snd::coremodule
