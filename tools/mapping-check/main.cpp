// mapping-check FILE...: reads controller mapping files the way the program
// does and says what it would lose.
//
// Per file one line with the header identity and the numbers of controls and
// bindings, then one line per dropped binding or invalid template. Exit
// status 0 when everything was read, 1 when something was dropped, 2 when a
// file does not parse (or no file was given).
#include <QCoreApplication>
#include <QDomDocument>
#include <QFileInfo>
#include <QTextStream>

#include "controllers/controllermapping.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "platform/system/fatalsignals.h"

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList files = app.arguments().mid(1);
  if (files.isEmpty()) {
    err << "usage: mapping-check FILE...\n";
    return 2;
  }

  int status = 0;
  for (const QString& path : files) {
    QDomDocument document;
    QString error;
    if (!dj::readMappingDocument(path, &document, &error)) {
      out << path << ": does not parse: " << error << "\n";
      status = 2;
      continue;
    }
    const dj::console_id header = dj::readMappingHeader(document.documentElement());
    // A header that names nothing matches no controller, not even itself;
    // the file's own name keeps its bindings together here.
    dj::console_id device = header;
    if (!device.matches(device)) device.names << QFileInfo(path).absoluteFilePath();

    dj::ControllerMapping mapping(device, dj::MappingFolders{});
    mapping.load(path, false);
    out << path << ": identity \"" << header.toString() << "\", " << mapping.controls().size()
        << " controls, " << mapping.bindings().size() << " bindings\n";
    for (const QString& problem : mapping.problems()) out << path << ": " << problem << "\n";
    if (!mapping.problems().isEmpty() && status == 0) status = 1;
    dj::midiMappingStore::removeDevice(device);
  }
  return status;
}
