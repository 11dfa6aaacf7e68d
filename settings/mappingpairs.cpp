/*
 * Converts the pairs of controller identity and mapping to and from a single settings string, and
 * saves the pairs of the current catalog. Entries are separated by '|' and the two halves of an
 * entry by ';'.
 */
#include "settings/mappingpairs.h"

#include <QStringList>
#include <QUrl>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "controllers/mappingcatalog.h"

namespace dj {

QString writeMappingPairs(const QList<mapping_pair>& pairs) {
  QStringList entries;
  entries.reserve(pairs.size());
  // Percent-encoding turns any ';' or '|' inside a value into %3B or %7C, so the separators stay
  // unambiguous: "a;b" is stored as "a%3Bb".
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
    // An entry without ';' is skipped and the rest are still read.
    if (fields.size() < 2) continue;
    mapping_pair pair;
    pair.identity.fromString(percentDecoded(fields[0]));
    pair.mappingName = percentDecoded(fields[1]);
    pairs.append(pair);
  }
  return pairs;
}

void saveMappingPairs() {
  QList<mapping_pair> pairs;
  for (const midiMappingCatalog::Entry& entry : midiMappingCatalog::entries())
    if (entry.mapping.hasFile()) pairs.append({entry.mapping.identity, entry.mapping.path});
  settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-device-map-pairs"),
                                         writeMappingPairs(pairs));
  // The published settings get the same list that was just stored, so both agree.
  app_settings::update([&pairs](published_settings& s) { s.mapping_pairs = pairs; });
}

}  // namespace dj
