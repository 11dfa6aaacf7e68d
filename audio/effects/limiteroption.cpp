/*
 * Keeps the option in one process-wide atomic; relaxed order suffices because no other data
 * depends on it.
 */
#include "audio/effects/limiteroption.h"

#include <atomic>

namespace dj::audio {

namespace {
std::atomic<bool> g_limiterOn{true};
}  // namespace

void LimiterOption::setEnabled(bool on) noexcept {
  g_limiterOn.store(on, std::memory_order_relaxed);
}

bool LimiterOption::isEnabled() noexcept { return g_limiterOn.load(std::memory_order_relaxed); }

}  // namespace dj::audio
