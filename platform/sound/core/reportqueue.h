#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sound/soundapi.h"

namespace dj::snd::coremodule {

// Reports from audio callbacks to a non-audio thread: a bounded lock-free
// queue (any number of posting and taking threads), each cell stamped with
// a sequence number so a post or a take never waits for another. A full
// queue drops the report and counts it.
class ReportQueue {
 public:
  explicit ReportQueue(size_t capacity = 4096);  // rounded up to a power of two

  bool post(const snd_report& report);  // audio thread: no allocation, no lock
  bool take(snd_report& report);
  uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }
  // Empties the queue and the drop count; nobody may post meanwhile.
  void clear();

 private:
  struct Cell {
    std::atomic<size_t> sequence;
    snd_report report;
  };
  const size_t m_mask;
  std::unique_ptr<Cell[]> m_cells;
  alignas(64) std::atomic<size_t> m_postAt{0};
  alignas(64) std::atomic<size_t> m_takeAt{0};
  alignas(64) std::atomic<uint64_t> m_dropped{0};
};

}  // namespace dj::snd::coremodule
