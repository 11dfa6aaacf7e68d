#pragma once

#include <QList>
#include <QString>

#include "app/consoleid.h"

namespace dj {

// Which mapping file a controller uses: its identity and the mapping's name
// (a file path, or empty for the controller's own file).
struct mapping_pair {
  console_id identity;
  QString mappingName;
  bool operator==(const mapping_pair&) const = default;
};

// The stored form of "midi-device-map-pairs": entries joined by "|", each
// the identity text, ";" and the mapping name, every field percent-encoded
// (UTF-8) so that no name can split an entry.
QString writeMappingPairs(const QList<mapping_pair>& pairs);
// Splits at "|" and ";" keeping empty parts and decodes each field once; an
// entry of fewer than two fields is skipped. An identity text that does not
// read leaves the pair's identity empty, which matches no controller.
QList<mapping_pair> readMappingPairs(const QString& stored);

}  // namespace dj
