/*
 * Passes reports through a ring of cells. A thread claims a position by compare-exchange, copies
 * the report, then hands the cell over with a release store that the other side's acquire load
 * reads, so a report is never seen half written.
 */
#include "platform/sound/core/reportqueue.h"

namespace dj::snd::coremodule {

namespace {
// 5 gives 8, and 0 or 1 gives 2; a power of two lets m_mask stand in for a division.
size_t powerOfTwo(size_t n) {
  size_t p = 2;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

ReportQueue::ReportQueue(size_t capacity)
    : m_mask(powerOfTwo(capacity) - 1), m_cells(new Cell[m_mask + 1]) {
  for (size_t i = 0; i <= m_mask; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool ReportQueue::post(const snd_report& report) {
  size_t at = m_postAt.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = m_cells[at & m_mask];
    const size_t seq = cell.sequence.load(std::memory_order_acquire);
    const auto diff = intptr_t(seq) - intptr_t(at);
    if (diff == 0) {
      if (m_postAt.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        cell.report = report;
        cell.sequence.store(at + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      // The cell's report from a lap ago is not taken yet: with 8 cells, position 8 finds stamp 1.
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      at = m_postAt.load(std::memory_order_relaxed);
    }
  }
}

bool ReportQueue::take(snd_report& report) {
  size_t at = m_takeAt.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = m_cells[at & m_mask];
    const size_t seq = cell.sequence.load(std::memory_order_acquire);
    const auto diff = intptr_t(seq) - intptr_t(at + 1);
    if (diff == 0) {
      if (m_takeAt.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        report = cell.report;
        // Opens the cell to the post one lap on: with 8 cells, position 3 is stamped 11.
        cell.sequence.store(at + m_mask + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;
    } else {
      at = m_takeAt.load(std::memory_order_relaxed);
    }
  }
}

void ReportQueue::clear() {
  snd_report gone{};
  while (take(gone)) {
  }
  m_dropped.store(0);
}

}  // namespace dj::snd::coremodule
