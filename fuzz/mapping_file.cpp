// A whole mapping file, as shared between users: its header is matched, it
// is loaded into a controller's mapping and the binding store, its bindings
// are made ready for the input evaluator and driven by a few messages, and
// it is written back and read again.

#include <QDir>
#include <QDomDocument>
#include <cstdlib>
#include <vector>

#include "app/consoleid.h"
#include "controllers/controllermapping.h"
#include "controllers/inputevaluator.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "controllers/midimessage.h"
#include "fuzz/fuzzhome.h"
#include "platform/controllers/midibackend.h"

namespace {

struct NullSink : dj::midi::InputSink {
  void action(dj::UIActionEnum, int, const dj::control_value&) override {}
  void rawInput(qint32, qint32) override {}
  void learned(qint32) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString home = dj::fuzz::startApplication();
  const dj::MappingFolders folders{home + "/user", home + "/factory"};
  QDir().mkpath(folders.user);
  QDir().mkpath(folders.factory);
  const QString path = dj::fuzz::writeInput("user/input.xml", data, size);
  if (path.isEmpty()) return 0;
  QFile::remove(folders.user + "/written.xml");

  QDomDocument document;
  dj::console_id device;
  if (dj::readMappingDocument(path, &document))
    device = dj::readMappingHeader(document.documentElement());
  if (device.names.isEmpty()) device.names << "fuzz";
  dj::findMappingFile(device, folders.user);

  {
    dj::ControllerMapping mapping(device, folders);
    if (mapping.load(path, false)) {
      NullSink sink;
      dj::midi::InputEvaluator evaluator(&sink, 2);
      evaluator.setBindings(dj::midi::InputEvaluator::inputBindings(mapping.bindings()));
      std::vector<dj::platform::MidiEvent> events;
      for (int raw : {0x90307F, 0x903000, 0xB00D40, 0xB02D01, 0xB0107F, 0xB01001, 0xE07F7F})
        events.push_back({dj::MidiMessage::swapByteOrder(raw), 0});
      evaluator.midiEvents(events.data(), int(events.size()), false);
      const unsigned char report[] = {1, 0xFF, 0x00, 0x7F, 0x80, 0x01, 0x10, 0xFE, 0x55};
      evaluator.hidReport(report, int(sizeof report), false);
      for (int i = 0; i < 3; ++i) evaluator.tick();
      if (mapping.write(folders.user + "/written.xml")) {
        dj::ControllerMapping again(device, folders);
        again.load(folders.user + "/written.xml", false);
      }
    }
  }
  dj::midiMappingStore::removeDevice(device);

  // The mapping page's header reader and rewrite: a file that does not parse
  // stays byte for byte; one that does keeps its controls and bindings.
  const QString renamed = dj::fuzz::writeInput("user/renamed.xml", data, size);
  if (!renamed.isEmpty()) {
    dj::mapping_file_info info = dj::readMappingFileInfo(renamed);
    info.name = QStringLiteral("renamed ;|&% \u00e9");
    info.description = QStringLiteral("described");
    QDomDocument parsed;
    const bool parses = dj::readMappingDocument(renamed, &parsed);
    const bool written = dj::writeMappingHeader(info);
    QFile file(renamed);
    const QByteArray after = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!parses && (written || after != QByteArray(reinterpret_cast<const char*>(data), size)))
      abort();
    if (parses && written) {
      dj::ControllerMapping original(device, folders);
      const bool loaded = original.load(path, false);
      const auto controls = original.controls();
      const auto bindings = original.bindings();
      dj::ControllerMapping rewritten(device, folders);
      if (rewritten.load(renamed, false) != loaded) abort();
      if (loaded && (rewritten.controls() != controls || rewritten.bindings() != bindings)) abort();
      if (dj::readMappingFileInfo(renamed).name != info.name) abort();
      dj::midiMappingStore::removeDevice(device);
    }
  }
  return 0;
}
