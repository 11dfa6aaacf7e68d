#include "skin/controls/skinfonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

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
  // substitutes keep the metrics close: Liberation is metric-compatible with
  // the Windows core fonts (fonts-liberation2), and the condensed faces the
  // deck read-outs and the macro caption were drawn for (their times, tempo
  // and caption fill the zones at the fitted height) get a narrow sans,
  // Nimbus Sans Narrow (fonts-urw-base35), or Liberation Sans without it.
  const QStringList sans = {QStringLiteral("Liberation Sans")};
  const QStringList narrow = {QStringLiteral("Nimbus Sans Narrow"),
                              QStringLiteral("Liberation Sans")};
  const QStringList dejavu = {QStringLiteral("DejaVu Sans")};
  const QStringList serif = {QStringLiteral("Liberation Serif")};
  const struct {
    const char* family;
    const QStringList& substitutes;
  } substitutions[] = {
      {"Arial", sans},          {"OSP-DIN", narrow},        {"DIN", sans},
      {"MS Shell Dlg 2", sans}, {"Akashi", dejavu},         {"Macro Fx", narrow},
      {"MacroFx", narrow},      {"times new roman", serif}, {"utopia", serif},
  };
  for (const auto& s : substitutions) {
    const QString family = QString::fromLatin1(s.family);
    const QStringList present = QFont::substitutes(family);
    for (const QString& substitute : s.substitutes) {
      if (!present.contains(substitute, Qt::CaseInsensitive))
        QFont::insertSubstitution(family, substitute);
    }
  }
}

}  // namespace dj::view
