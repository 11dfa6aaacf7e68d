/*
 * Keeps at most one ready stretcher in a slot that the calling thread and a short-lived worker
 * share under a lock. prepare() marks the slot as making and starts the worker, which fills it and
 * clears the mark. take() empties it, so each load needs a new prepare().
 */
#include "audio/deck/sparestretcher.h"

#include <utility>

#include "audio/deck/scratcher.h"

namespace dj::audio {

SpareStretcher::SpareStretcher() = default;

SpareStretcher::~SpareStretcher() {
  if (m_worker.joinable()) m_worker.join();
}

void SpareStretcher::prepare(int sampleRate) {
  if (sampleRate <= 0) return;
  {
    std::lock_guard guard(m_slot.lock);
    if (m_slot.making || (m_slot.made && m_slot.rate == sampleRate)) return;
    m_slot.making = true;
    m_slot.rate = sampleRate;
  }
  // The last worker has handed its stretcher over: it is ending, if not gone.
  if (m_worker.joinable()) m_worker.join();
  m_worker = std::thread([this, sampleRate] {
    std::unique_ptr<dsp::TimeStretcher> made = Scratcher::stretcherFactory(2, sampleRate)(1.0);
    // Declared before the guard, so a stretcher left over from another rate is destroyed after the
    // lock is released.
    std::unique_ptr<dsp::TimeStretcher> replaced;
    std::lock_guard guard(m_slot.lock);
    replaced = std::exchange(m_slot.made, std::move(made));
    m_slot.making = false;
  });
}

std::unique_ptr<dsp::TimeStretcher> SpareStretcher::take(int sampleRate, double pitch) {
  std::lock_guard guard(m_slot.lock);
  if (m_slot.making || !m_slot.made || m_slot.rate != sampleRate || m_slot.made->pitch() != pitch)
    return nullptr;
  return std::move(m_slot.made);
}

}  // namespace dj::audio
