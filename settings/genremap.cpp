#include "settings/genremap.h"

#include <QByteArray>
#include <QStringList>

#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "app/settingsrecords.h"

namespace dj {

namespace {

const QString kGenresKey = QStringLiteral("genres");
const QString kOldGenresKey = QStringLiteral("genre-color");
const QString kChildTag = QStringLiteral("style");
const QString kColourAttribute = QStringLiteral("color");

}  // namespace

GenreMap defaultGenres() {
  return {{"Techno", "green"}, {"Rap", "yellow"}, {"Rock", "blue"}, {"Jazz", "black"}};
}

void mergeGenreColors(cfg_browser& record, const QMap<QString, QColor>& colours, bool overwrite,
                      bool clearFirst) {
  if (clearFirst) record.genres.clear();
  for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
    if (!overwrite && record.genres.contains(it.key())) continue;
    record.genres.insert(it.key(), it.value().name());  // an invalid colour names "#000000"
  }
}

QString decodeOldGenreName(const QString& name) {
  if (name.contains(QLatin1String("--"))) return {};
  QString text = name;
  if (text.startsWith(':')) text[0] = '-';
  // Every "%" of the percent-encoded name was written as "-": a "-" in
  // front of a part that starts with a digit (an escape's hex digits) turns
  // back into "%". Each part is taken where it stands, so a part that also
  // occurs earlier in the name is not mistaken for that earlier text.
  for (qsizetype i = 1; i < text.size(); ++i) {
    if (text[i - 1] == '-' && text[i] >= '0' && text[i] <= '9') text[i - 1] = '%';
  }
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

GenreMap readGenreMap(settings_manager& store) {
  GenreMap genres = defaultGenres();
  const QMap<QString, QString> old = store.values(Settings_Browser, kOldGenresKey);
  if (!old.isEmpty()) {
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
      const QString genre = decodeOldGenreName(it.key());
      if (!genre.isEmpty()) genres.insert(genre, it.value());
    }
    return genres;
  }
  // A present but empty key is a user who removed every genre.
  if (store.hasValue(Settings_Browser, kGenresKey))
    return store.values(Settings_Browser, kGenresKey, true, kChildTag, kColourAttribute);
  store.setValues(Settings_Browser, kGenresKey, genres, true, kChildTag, kColourAttribute);
  return genres;
}

void writeGenreMap(settings_manager& store, const GenreMap& genres) {
  store.removeValue(Settings_Browser, kOldGenresKey);
  store.setValues(Settings_Browser, kGenresKey, genres, true, kChildTag, kColourAttribute);
}

}  // namespace dj
