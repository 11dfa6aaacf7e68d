/*
 * Runs a deck's beat clock. Control threads leave the latest beat report, tick length and rate in
 * atomics; the thread in run() reads them, asks a QuarterBeatTicker whether a tick is due and
 * emits it. A free clock looks when a report wakes it or its sleep runs out, a stepped one only
 * after startStep(). The report's index and time sit under one sequence count, so a reader retries
 * rather than pair an old index with a new time.
 */
#include "audio/deck/tempoprovider.h"

#include <chrono>
#include <cmath>

#include "app/clock.h"
#include "audio/deck/quarterbeatticker.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadscheduling.h"

namespace dj::audio {

namespace {
std::atomic<double (*)()> g_stepClock{nullptr};
}  // namespace

void TempoProvider::setStepClock(double (*clock)()) {
  g_stepClock.store(clock, std::memory_order_release);
}

TempoProvider::TempoProvider(QObject* parent, Clock clock)
    : QThread(parent), m_clock(clock ? std::move(clock) : Clock(&common::seconds_since_start)) {
  // Settled before the thread starts and not changed afterwards, so run() can read m_clock and
  // m_stepped without a lock.
  if (double (*stepClock)() = g_stepClock.load(std::memory_order_acquire)) {
    m_clock = stepClock;
    m_stepped = true;
  }
  m_startSeconds = m_clock();
  // The object stays with its creator's thread: its slots and setters are
  // the owner's; only run() is the clock's.
  platform::startAs(this, platform::ThreadRole::Decoder);
}

TempoProvider::~TempoProvider() {
  // The flag is raised before the wake, so a clock roused by it finds the flag and leaves its
  // loop.
  m_stop.store(true, std::memory_order_release);
  wake();
  wait();
  m_exit.await(*this);
}

void TempoProvider::beat(long long index, double time) {
  storeReport(index, time);
  // A stepped clock looks only when the render asks.
  if (!m_stepped) wake();
}

void TempoProvider::startStep() {
  if (m_stepped) wake();
}

void TempoProvider::finishStep() {
  if (m_stepped) m_looked.wait();
}

void TempoProvider::receiveBeatFromTrack(long long index, double time) { beat(index, time); }

void TempoProvider::setTiming(double beatSeconds, double rate) {
  // Each value is tested by itself, and one that fails leaves the stored one in force. A beat of
  // 0.5 s is stored as a tick of 0.125 s.
  if (beatSeconds > 0.0 && std::isfinite(beatSeconds))
    m_tickSeconds.store(beatSeconds / 4.0, std::memory_order_relaxed);
  if (rate > 0.01 && std::isfinite(rate)) m_rate.store(rate, std::memory_order_relaxed);
}

void TempoProvider::setEnabled(bool on) {
  m_enabled.store(on, std::memory_order_relaxed);
  if (!on) {
    // Only the index is forgotten; the time of the last report is kept, unlike in resetPosition().
    storeReport(-1, lastReportTime());
  }
}

void TempoProvider::resetPosition() { storeReport(-1, -1.0); }

double TempoProvider::lastReportTime() const {
  long long index;
  double time;
  lastReport(&index, &time);
  return time;
}

void TempoProvider::storeReport(long long index, double time) {
  // Writers take the sequence from even to odd; another writer inside makes
  // this one try again (writers never wait on a reader).
  uint32_t sequence = m_reportSequence.load(std::memory_order_relaxed);
  for (;;) {
    if (sequence & 1u) {
      sequence = m_reportSequence.load(std::memory_order_relaxed);
      continue;
    }
    // A failed exchange loads the current count into `sequence`, so the next pass tests its parity
    // afresh.
    if (m_reportSequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed))
      break;
  }
  m_reportIndex.store(index, std::memory_order_release);
  m_reportTime.store(time, std::memory_order_release);
  // Even again, which lets readers and the next writer in: 4 before, 5 while writing, 6 now.
  m_reportSequence.store(sequence + 2, std::memory_order_release);
}

void TempoProvider::lastReport(long long* index, double* time) const {
  for (;;) {
    const uint32_t before = m_reportSequence.load(std::memory_order_acquire);
    const long long i = m_reportIndex.load(std::memory_order_acquire);
    const double t = m_reportTime.load(std::memory_order_acquire);
    const uint32_t after = m_reportSequence.load(std::memory_order_acquire);
    // The same even count on both sides means no writer was inside between the two reads, so index
    // and time belong to one report.
    if (before == after && !(before & 1u)) {
      *index = i;
      *time = t;
      return;
    }
    QThread::yieldCurrentThread();
  }
}

void TempoProvider::wake() { m_wake.give(); }

void TempoProvider::run() {
  platform::add_signal_stack();
  QuarterBeatTicker ticker(m_startSeconds);
  while (!m_stop.load(std::memory_order_acquire)) {
    if (m_stepped) {
      m_wake.wait();
      if (m_stop.load(std::memory_order_acquire)) break;
    }
    long long index;
    double time;
    lastReport(&index, &time);
    ticker.setTiming(m_tickSeconds.load(std::memory_order_relaxed) * 4.0,
                     m_rate.load(std::memory_order_relaxed));
    if (const auto tick = ticker.advance(m_clock(), index, time))
      emit beatSignal(tick->quarter, tick->time);
    // Given after the emit and also when no tick was due, because finishStep() waits for every
    // look.
    if (m_stepped) {
      m_looked.give();
      continue;
    }
    QThread::yieldCurrentThread();
    (void)m_wake.waitFor(std::chrono::milliseconds(kSleepMs));
  }
  m_exit.mark();
}

}  // namespace dj::audio
