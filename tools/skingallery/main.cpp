// skingallery: draws every element of the built-in skin's catalogue onto
// dark sheets, idle and lit, for people to look at.
//
//   skingallery [--out DIR] [SHEET...]
//
// Writes DIR/skin-gallery-<sheet>.png (DIR defaults to <build>/screenshots);
// SHEET picks sheets by name (buttons, drop-zones, ...), all by default.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include "audio/engine/basscontrol.h"
#include "platform/system/fatalsignals.h"
#include "tools/skingallery/gallery.h"

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Draws the skin's elements, idle and lit."));
  parser.addHelpOption();
  const QCommandLineOption out(
      QStringLiteral("out"), QStringLiteral("Folder of the sheets."), QStringLiteral("dir"),
      QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots")));
  parser.addOption(out);
  parser.addPositionalArgument(QStringLiteral("sheet"), QStringLiteral("Sheets to draw."),
                               QStringLiteral("[sheet...]"));
  parser.process(app);
  QTextStream err(stderr);
  const QStringList sheets = parser.positionalArguments();
  for (const QString& sheet : sheets) {
    bool known = false;
    for (const dj::tools::gallery_family& row : dj::tools::gallery_families())
      known = known || sheet == QLatin1String(row.sheet);
    if (!known) {
      err << "skingallery: no sheet " << sheet << "\n";
      return 2;
    }
  }

  // The engine the views connect to, quiet: no decks, no monitor ticks.
  dj::audio::BassControl::MonitorSources sources;
  sources.timerTicks = false;
  dj::audio::BassControl::setMonitorSources(sources);
  dj::audio::BassControl::setDeckFactory({});
  dj::audio::BassControl::instance();

  QString error;
  const QStringList written = dj::tools::write_gallery(parser.value(out), sheets, &error);
  dj::audio::BassControl::deleteInstance();
  QTextStream std_out(stdout);
  for (const QString& path : written) std_out << path << "\n";
  if (!error.isEmpty()) {
    err << "skingallery: " << error << "\n";
    return 1;
  }
  return 0;
}
