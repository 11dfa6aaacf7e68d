/*
 * Reads the art table, draws its files in order, saves each as a PNG under the output folder and
 * writes the list of them last. The first failure ends the run with status 1 and leaves the images
 * saved so far; a wrong argument count gives 2.
 */
#include "drawmain.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

#include "skinart.h"

namespace dj::art {

namespace {

bool savePng(const QImage& image, const QString& path) {
  // The path may name folders that do not exist yet. If they cannot be made, the save below fails
  // and reports it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int drawResources(int argc, char** argv) {
  // Must be set before the application object, which picks its platform plug-in as it is
  // constructed; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <art table> <output folder>\n", argv[0]);
    return 2;
  }
  const QString table = QString::fromLocal8Bit(argv[1]);
  const QString root = QString::fromLocal8Bit(argv[2]);

  // Labels are drawn in DejaVu Sans Bold; another font would change every
  // label's size and break the fitting.
  QFont labels(QStringLiteral("DejaVu Sans"));
  // QFontInfo names the font actually matched, whereas QFont would only repeat the requested name.
  if (QFontInfo(labels).family() != QLatin1String("DejaVu Sans")) {
    std::fprintf(stderr, "%s: the font DejaVu Sans is not installed (fonts-dejavu-core)\n",
                 argv[0]);
    return 1;
  }

  QVector<ArtRow> rows;
  QString error;
  if (!readArtTable(table, &rows, &error)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(table), qPrintable(error));
    return 1;
  }

  QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
  for (const ArtRow& row : rows) {
    for (const ArtRow::File& file : row.files()) {
      const QImage image = drawArt(row, file, &error);
      if (image.isNull()) {
        std::fprintf(stderr, "%s: line %d (%s): %s\n", qPrintable(table), row.line,
                     qPrintable(row.name), qPrintable(error));
        return 1;
      }
      if (!savePng(image, root + "/" + file.path)) return 1;
      // Paths in a collection are relative to its own folder, so the path used under the root
      // serves here unchanged.
      qrc += QStringLiteral("  <file>%1</file>\n").arg(file.path);
    }
  }
  qrc += QStringLiteral("</qresource>\n</RCC>\n");

  // QSaveFile replaces the target only on commit, so a failed write leaves an earlier list intact.
  QSaveFile out(root + "/drawn.qrc");
  if (!out.open(QIODevice::WriteOnly) || out.write(qrc.toUtf8()) < 0 || !out.commit()) {
    std::fprintf(stderr, "cannot write %s/drawn.qrc\n", qPrintable(root));
    return 1;
  }
  return 0;
}

}  // namespace dj::art
