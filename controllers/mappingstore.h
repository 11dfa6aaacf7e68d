#pragma once

#include <QList>

#include "app/consoleid.h"
#include "controllers/mappingrecords.h"

namespace dj {

// The bindings of every controller while the program runs, one entry per
// device in the order of creation. Mapping readers and editors change it in
// place on the GUI thread; the controllers take copies when settings
// category 3 is announced. GUI thread only; nothing here is locked.
class midiMappingStore {
 public:
  struct Entry {
    console_id device;
    QList<MidiBinding> bindings;
  };

  // The list of the first entry whose identity matches device (the entry's
  // identity first); a new empty entry for device when none does. The
  // reference stays valid until the next removeDevice.
  static QList<MidiBinding>& bindingsFor(const console_id& device);
  // Whether some entry matches device; creates nothing.
  static bool contains(const console_id& device);
  // Removes every entry matching device; returns how many went.
  static int removeDevice(const console_id& device);
  static int removeController(const console_id& device) { return removeDevice(device); }

  // A copy of the entries, oldest first.
  static QList<Entry> entries();

  midiMappingStore() = delete;
};

}  // namespace dj
