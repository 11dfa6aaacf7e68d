/*
 * Derives the step ranges of a relative HID control from its limits, and compares bindings by
 * value.
 */
#include "controllers/mappingrecords.h"

namespace dj {

void setHidIncrementalBytes(MidiInputElement* input) {
  // In 64 bits: a file may hold any min and max.
  const qint64 min = input->min;
  const qint64 max = input->max;
  // Example: 0..255 gives mid 127, so upward moves run from 1 to 127 and downward ones from 255 to
  // 128.
  const qint64 mid = min + (max - min) / 2;
  input->decrementStep = static_cast<quint8>(max & 0xFF);
  input->decrementFar = static_cast<quint8>((mid + 1) & 0xFF);
  input->incrementStep = static_cast<quint8>((min + 1) & 0xFF);
  input->incrementFar = static_cast<quint8>(mid & 0xFF);
}

bool MidiBinding::operator==(const MidiBinding& other) const {
  return action == other.action && channel == other.channel &&
         sameControlValue(value, other.value) && conditions == other.conditions &&
         control == other.control && lastState == other.lastState;
}

}  // namespace dj
