#pragma once

#include <QtGlobal>

namespace dj {

// The eight controller condition flags. Controller bindings can depend on
// them; the actions "condition_one" to "condition_eight" toggle them. The
// engine thread writes and every controller input thread reads, all under
// one lock, so a reader always sees the eight flags as one state. They start
// cleared and are not stored.
class midiConditionTable {
 public:
  static constexpr int kFlagCount = 8;
  static constexpr quint32 kNegativeBit = 0x80000000u;  // bit 31 of a mask

  // Flips flag k (1..8); other numbers are ignored.
  static void toggle(int k);
  static bool isSet(int k);
  // Flags 1..8 as bits 0..7, read at one instant.
  static quint8 snapshot();

  // Whether a binding with this conditions mask applies now. A mask of 0 has
  // no condition. Otherwise bits 0..7 select flags 1..8, which must all be
  // set, or, when bit 31 is set, all be clear.
  static bool matches(quint32 mask);

  midiConditionTable() = delete;
};

}  // namespace dj
