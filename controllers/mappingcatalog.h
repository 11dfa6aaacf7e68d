#pragma once

#include <QList>
#include <QString>

#include "app/consoleid.h"

namespace dj {

// Which mapping file a controller uses, as its header reads.
struct mapping_file_info {
  QString path = QStringLiteral("error");  // "error": never filled, or unreadable
  console_id identity;                     // the file's controller pattern
  QString name;                            // "map-name"
  QString description;

  // A record that names a file: neither empty nor "error".
  bool hasFile() const;

  bool operator==(const mapping_file_info&) const = default;
};
using MappingInfo = mapping_file_info;

// The process-wide list of controllers looked up so far and the mapping file
// each uses. Entries are only ever added. GUI thread only.
class midiMappingCatalog {
 public:
  struct Entry {
    console_id device;
    mapping_file_info mapping;
  };

  // The record of the first entry whose device matches id (the entry's
  // device first); a new default record when none does. Use the reference at
  // once: a later lookup may move it.
  static mapping_file_info& recordFor(const console_id& id);
  // The record for id when one exists, else null. Creates nothing.
  static mapping_file_info* find(const console_id& id);

  static const QList<Entry>& entries();

  midiMappingCatalog() = delete;
};

// The header of one mapping file: its path (absolute), the controller
// pattern of its root element (names included, as the runtime matches
// them), "map-name" and "description". A file that cannot be opened gives
// the path "error"; one that does not parse gives its path and nothing
// else.
mapping_file_info readMappingFileInfo(const QString& path);

// Writes the record's name and description into the root element of the
// file at its path, the rest of the document as it was (indent 1, UTF-8).
// A file that does not parse, or a write that fails, leaves the file as it
// was and gives false.
bool writeMappingHeader(const mapping_file_info& record);

inline mapping_file_info& mappingCatalogEntry(const console_id& id) {
  return midiMappingCatalog::recordFor(id);
}

}  // namespace dj
