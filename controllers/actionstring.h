#pragma once

#include <QString>

#include "app/controlvalue.h"

namespace dj {

struct console_id;
struct MidiBinding;

// The text of one binding, as mapping files and the mapping editor keep it:
//   chann=1  action=play_pause value="0" conditions="0"
// (two blanks after the channel; the mask in lower-case hexadecimal).
QString formatBinding(const MidiBinding& binding);
// The text of binding number index of the device's list in the mapping
// store (the list is created empty when missing); empty when index is out
// of range.
QString formatActionString(int index, const console_id& device);

// Reads a binding text with its conditions (parseBindingText, the reader
// shortcut files share); none of the outputs may be null.
bool parseActionString(const QString& text, int* action, int* channel, control_value* value,
                       int* conditions);

}  // namespace dj
