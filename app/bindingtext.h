#pragma once

#include <QString>

#include "app/controlvalue.h"
#include "app/uiactions.h"

namespace dj {

// The text of one action binding, as mapping files, shortcut files and the
// editors keep it:
//   chann=1  action=play_pause value="0" conditions="0"
// Each part is a key ("chann=", "action=", "value=", "conditions=") and the
// word after it, up to the next blank; the parts may stand in any order. A
// key counts only at the start of the text or after a blank, and never
// inside double quotes, so a quoted value such as "conditions=5" never
// stands in for the part of that name.

// Reads a binding text. Returns whether the text binds an action: an
// unknown action name other than "nothing", an unknown channel other than
// "default", or a missing action, channel or value part make it invalid.
// The action and channel are cleared first and filled as far as the text
// allows; the value is set only when the text has a value part. With
// conditions, a missing or unreadable conditions part gives 0; without,
// that part is not read. No pointer but conditions may be null.
bool parseBindingText(const QString& text, int* action, int* channel, control_value* value,
                      int* conditions);
// The same without conditions, as keyboard shortcuts keep it.
bool parseBindingText(const QString& text, UIActionEnum* action, int* channel,
                      control_value* value);

// Writes a binding without conditions: "chann=", the channel's text, two
// blanks, "action=" and the action's name, a blank, "value=" and the
// value's text form in double quotes. Reads back with parseBindingText.
QString bindingText(int action, int channel, const control_value& value);

}  // namespace dj
