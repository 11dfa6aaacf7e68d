#include "app/conditionflags.h"

#include <mutex>

namespace dj {

namespace {

// A std::mutex (not QMutex) so that the thread sanitizer sees the lock.
std::mutex g_lock;
quint8 g_flags = 0;  // flag k is bit k-1

}  // namespace

void midiConditionTable::toggle(int k) {
  if (k < 1 || k > kFlagCount) return;
  std::lock_guard lock(g_lock);
  g_flags ^= quint8(1u << (k - 1));
}

bool midiConditionTable::isSet(int k) {
  if (k < 1 || k > kFlagCount) return false;
  return snapshot() & (1u << (k - 1));
}

quint8 midiConditionTable::snapshot() {
  std::lock_guard lock(g_lock);
  return g_flags;
}

bool midiConditionTable::matches(quint32 mask) {
  if (mask == 0) return true;
  const quint8 selected = quint8(mask & 0xffu);
  std::lock_guard lock(g_lock);
  if (mask & kNegativeBit) return (g_flags & selected) == 0;
  return (g_flags & selected) == selected;
}

}  // namespace dj
