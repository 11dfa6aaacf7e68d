#pragma once

#include "controllers/mappingstore.h"

namespace dj::test {

// Empties the process-wide binding store, as a new process finds it: a case
// that counts its entries starts with this.
inline void emptyMappingStore() {
  for (const auto& entry : midiMappingStore::entries())
    midiMappingStore::removeDevice(entry.device);
}

}  // namespace dj::test
