/*
 * Converts bindings to and from their text form, leaving the parsing to the reader that shortcut
 * files share.
 */
#include "controllers/actionstring.h"

#include "app/bindingtext.h"
#include "app/consoleid.h"
#include "controllers/mappingrecords.h"
#include "controllers/mappingstore.h"

namespace dj {

bool parseActionString(const QString& text, int* action, int* channel, control_value* value,
                       int* conditions) {
  // Action and channel are both int pointers, so swapping them would still compile.
  return parseBindingText(text, action, channel, value, conditions);
}

QString formatBinding(const MidiBinding& binding) {
  // The cast keeps a mask with its top bit set unsigned: -1 is written as ffffffff.
  return bindingText(binding.action, binding.channel, binding.value) +
         QLatin1String(" conditions=\"") +
         QString::number(static_cast<quint32>(binding.conditions), 16) + QLatin1Char('"');
}

QString formatActionString(int index, const console_id& device) {
  const QList<MidiBinding>& list = midiMappingStore::bindingsFor(device);
  if (index < 0 || index >= list.size()) return {};
  return formatBinding(list.at(index));
}

}  // namespace dj
