/*
 * Turns the list of controller identities and mapping names into one settings string and back, the
 * reader undoing the writer's joining and encoding in reverse order.
 */
#include "app/mappingpairs.h"

#include <QStringList>
#include <QUrl>

namespace dj {

QString writeMappingPairs(const QList<mapping_pair>& pairs) {
  QStringList entries;
  entries.reserve(pairs.size());
  for (const mapping_pair& pair : pairs)
    entries.append(QString::fromLatin1(QUrl::toPercentEncoding(pair.identity.toString()) + ';' +
                                       QUrl::toPercentEncoding(pair.mappingName)));
  return entries.join(QLatin1Char('|'));
}

QList<mapping_pair> readMappingPairs(const QString& stored) {
  QList<mapping_pair> pairs;
  if (stored.isEmpty()) return pairs;
  for (const QString& entry : stored.split(QLatin1Char('|'))) {
    const QStringList fields = entry.split(QLatin1Char(';'));
    // An empty mapping name still gives two fields: "id;" splits into "id" and "", so that pair is
    // kept.
    if (fields.size() < 2) continue;
    mapping_pair pair;
    pair.identity.fromString(percentDecoded(fields[0]));
    pair.mappingName = percentDecoded(fields[1]);
    pairs.append(pair);
  }
  return pairs;
}

}  // namespace dj
