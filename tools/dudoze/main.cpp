// dudoze: reads a skin description ("DudoZE") file with the program's own
// skin code, resolves it, builds every view its records describe over its
// texture in a window of the skin's size, and writes a screenshot of that
// window and, when asked, the file back.
//
//   dudoze FILE [--resave OUT] [--shot PNG]
//
// The screenshot goes to PNG, by default the file's base name with ".png"
// in the current folder. Exits 1 with the reason on standard error when the
// file cannot be read or parsed or an output cannot be written; the input
// file is only ever read.

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHashFunctions>
#include <QImageWriter>
#include <QTextStream>
#include <QWidget>

#include "audio/engine/basscontrol.h"
#include "platform/system/fatalsignals.h"
#include "skin/controls/recordviews.h"
#include "skin/model/skin.h"

namespace {

double ms(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  // The writer's attribute order follows Qt's hash seed: a fixed seed
  // writes a skin the same way in every run.
  QHashSeed::setDeterministicGlobalSeed();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("dudoze"));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Reads a skin description, shows its views and writes it back."));
  parser.addHelpOption();
  const QCommandLineOption resave(QStringLiteral("resave"),
                                  QStringLiteral("Write the skin read to this file."),
                                  QStringLiteral("out"));
  const QCommandLineOption shot(QStringLiteral("shot"),
                                QStringLiteral("Write the window's screenshot to this PNG file."),
                                QStringLiteral("png"));
  parser.addOption(resave);
  parser.addOption(shot);
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The skin file."));
  parser.process(app);
  QTextStream err(stderr);
  QTextStream out(stdout);
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    err << "dudoze: give one skin file\n";
    return 2;
  }
  const QString file = files.front();

  // The engine the views may look for, quiet: no decks, no monitor ticks.
  dj::audio::BassControl::MonitorSources sources;
  sources.timerTicks = false;
  dj::audio::BassControl::setMonitorSources(sources);
  dj::audio::BassControl::setDeckFactory({});
  dj::audio::BassControl::instance();
  struct engine_end {
    ~engine_end() { dj::audio::BassControl::deleteInstance(); }
  } engineEnd;

  QElapsedTimer timer;
  timer.start();
  dj::model::skin document;
  QString message;
  int line = 0;
  int column = 0;
  if (!document.load_file(file, true, &message, &line, &column)) {
    err << "dudoze: " << file << ": ";
    if (line > 0) err << "line " << line << ", column " << column << ": ";
    err << message << "\n";
    return 1;
  }
  const double loaded = ms(timer);
  if (!document.image()) err << "dudoze: " << file << ": no texture; views have no pictures\n";

  timer.restart();
  QWidget window;
  window.setObjectName(QStringLiteral("dudoze_window"));
  window.setWindowTitle(document.title.isEmpty() ? QFileInfo(file).fileName() : document.title);
  window.setFixedSize(std::max(1, document.design_width), std::max(1, document.design_height));
  window.setStyleSheet(QStringLiteral("#dudoze_window { background: black; }"));
  const QImage texture = document.image() ? *document.image() : QImage();
  const int views = dj::view::build_record_views(&window, document.root(), texture);
  dj::view::resize_record_views(&window, 1.0f, 1.0f);
  const double built = ms(timer);

  const QString shotPath = parser.isSet(shot)
                               ? parser.value(shot)
                               : QFileInfo(file).completeBaseName() + QStringLiteral(".png");
  window.show();
  QCoreApplication::processEvents();
  QImageWriter writer(shotPath, "png");
  if (!writer.write(window.grab().toImage())) {
    err << "dudoze: " << shotPath << ": " << writer.errorString() << "\n";
    return 1;
  }

  double saved = 0;
  if (parser.isSet(resave)) {
    timer.restart();
    if (!document.save_file(parser.value(resave), &message)) {
      err << "dudoze: " << parser.value(resave) << ": " << message << "\n";
      return 1;
    }
    saved = ms(timer);
    out << "saved " << parser.value(resave) << "\n";
  }
  out << "views " << views << "\n"
      << "screenshot " << shotPath << "\n"
      << QStringLiteral("time load %1 ms, views %2 ms, save %3 ms\n")
             .arg(loaded, 0, 'f', 1)
             .arg(built, 0, 'f', 1)
             .arg(saved, 0, 'f', 1);
  return 0;
}
