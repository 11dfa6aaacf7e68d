#include "skin/controls/skinfonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include "app/folders.h"

namespace dj::view {

void installSkinFonts() {
  static bool added = false;
  if (!added) {
    added = true;
    const QDir folder(application_path() + QStringLiteral("/font"));
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
      QFontDatabase::addApplicationFont(file.absoluteFilePath());
  }

  // The skin names Windows and designer fonts; none of them is shipped. The
  // substitutes keep the metrics close (Liberation is metric-compatible with
  // the Windows core fonts) and are in fonts-liberation2 and
  // fonts-dejavu-core.
  const QString sans = QStringLiteral("Liberation Sans");
  const QString dejavu = QStringLiteral("DejaVu Sans");
  const QString serif = QStringLiteral("Liberation Serif");
  const struct {
    const char* family;
    const QString& substitute;
  } substitutions[] = {
      {"Arial", sans},          {"OSP-DIN", sans},          {"DIN", sans},
      {"MS Shell Dlg 2", sans}, {"Akashi", dejavu},         {"Macro Fx", dejavu},
      {"MacroFx", dejavu},      {"times new roman", serif}, {"utopia", serif},
  };
  for (const auto& s : substitutions) {
    const QString family = QString::fromLatin1(s.family);
    if (!QFont::substitutes(family).contains(s.substitute, Qt::CaseInsensitive))
      QFont::insertSubstitutions(family, {s.substitute});
  }
}

}  // namespace dj::view
