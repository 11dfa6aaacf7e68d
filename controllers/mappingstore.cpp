#include "controllers/mappingstore.h"

#include <list>

namespace dj {

namespace {

// A std::list keeps each entry where it is, so a list handed out by
// bindingsFor survives later lookups that append entries.
std::list<midiMappingStore::Entry>& store() {
  static std::list<midiMappingStore::Entry> entries;
  return entries;
}

}  // namespace

QList<MidiBinding>& midiMappingStore::bindingsFor(const console_id& device) {
  for (Entry& entry : store())
    if (entry.device.matches(device)) return entry.bindings;
  store().push_back(Entry{device, {}});
  return store().back().bindings;
}

bool midiMappingStore::contains(const console_id& device) {
  for (const Entry& entry : store())
    if (entry.device.matches(device)) return true;
  return false;
}

QList<midiMappingStore::Entry> midiMappingStore::entries() {
  return QList<Entry>(store().begin(), store().end());
}

int midiMappingStore::removeDevice(const console_id& device) {
  return static_cast<int>(
      store().remove_if([&](const Entry& entry) { return entry.device.matches(device); }));
}

}  // namespace dj
