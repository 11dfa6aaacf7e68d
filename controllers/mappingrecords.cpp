#include "controllers/mappingrecords.h"

namespace dj {

bool sameControlValue(const control_value& a, const control_value& b) {
  return a.kind == b.kind && a.value == b.value && a.value2 == b.value2 &&
         a.temporary == b.temporary && a.valid == b.valid && a.pressed == b.pressed &&
         a.text == b.text && a.range_min == b.range_min && a.range_max == b.range_max &&
         a.payload == b.payload;
}

bool MidiBinding::operator==(const MidiBinding& other) const {
  return action == other.action && channel == other.channel &&
         sameControlValue(value, other.value) && conditions == other.conditions &&
         control == other.control && lastState == other.lastState;
}

}  // namespace dj
