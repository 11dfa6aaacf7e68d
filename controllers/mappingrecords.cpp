#include "controllers/mappingrecords.h"

namespace dj {

bool sameControlValue(const control_value& a, const control_value& b) {
  return a.kind == b.kind && a.value == b.value && a.value2 == b.value2 &&
         a.temporary == b.temporary && a.valid == b.valid && a.pressed == b.pressed &&
         a.text == b.text && a.range_min == b.range_min && a.range_max == b.range_max &&
         a.payload == b.payload;
}

void setHidIncrementalBytes(MidiInputElement* input) {
  // In 64 bits: a file may hold any min and max.
  const qint64 min = input->min;
  const qint64 max = input->max;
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
