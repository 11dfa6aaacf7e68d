#include "controllers/mappingcatalog.h"

namespace dj {

namespace {

QList<midiMappingCatalog::Entry>& catalog() {
  static QList<midiMappingCatalog::Entry> entries;
  return entries;
}

}  // namespace

bool mapping_file_info::hasFile() const {
  return !path.isEmpty() && path != QLatin1String("error");
}

mapping_file_info& midiMappingCatalog::recordFor(const console_id& id) {
  QList<Entry>& entries = catalog();
  for (Entry& entry : entries)
    if (entry.device.matches(id)) return entry.mapping;
  entries.append(Entry{id, {}});
  return entries.last().mapping;
}

mapping_file_info* midiMappingCatalog::find(const console_id& id) {
  for (Entry& entry : catalog())
    if (entry.device.matches(id)) return &entry.mapping;
  return nullptr;
}

const QList<midiMappingCatalog::Entry>& midiMappingCatalog::entries() { return catalog(); }

}  // namespace dj
